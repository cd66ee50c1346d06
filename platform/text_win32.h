// For the Win32 backend and the Windows-only parts above it: text between
// the tools' UTF-8 and the UTF-16 of Windows' calls, and the system's words
// for an error code.
#ifndef PSP_PLATFORM_TEXT_WIN32_H
#define PSP_PLATFORM_TEXT_WIN32_H

#include <string>

namespace platform::win32 {

std::wstring widen(const std::string &text);
std::string narrow(const std::wstring &wide);

// FormatMessage's text for a GetLastError() code, without the line end and
// the full stop; "error N" where the system has none.
std::string systemMessage(unsigned long code);

} // namespace platform::win32

#endif
