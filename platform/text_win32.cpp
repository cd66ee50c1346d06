// UTF-8 and UTF-16 text, and the system's words for error codes, for the
// Win32 backend.
#include "text_win32.h"

#include <windows.h>

namespace platform::win32 {

// Both conversions run in two passes: a first call without an output buffer measures the result,
// and a second fills a string of exactly that length. The input length is passed explicitly, so no
// terminating zero is counted or written. Empty text returns early, because the system calls treat
// a length of zero as an error. The text for an error code comes instead in a buffer the system
// allocates, which is copied, freed and trimmed.
std::wstring widen(const std::string &text) {
  if (text.empty())
    return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring &wide) {
  if (wide.empty())
    return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                      text.data(), n, nullptr, nullptr);
  return text;
}

std::string systemMessage(unsigned long code) {
  char *buffer = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
  std::string text =
      n > 0 ? std::string(buffer, n) : "error " + std::to_string(code);
  // When the lookup fails, buffer is still null, which LocalFree accepts.
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' ||
                           text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

} // namespace platform::win32
