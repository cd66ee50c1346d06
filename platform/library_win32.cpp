// Run-time library loading on Windows: LoadLibraryW and GetProcAddress.
#include "library.h"
#include "text_win32.h"

#include <windows.h>

#include <string>

namespace platform {
using win32::narrow;
using win32::systemMessage;
using win32::widen;

const char kPathSeparator = '\\';

void *openLibrary(const std::string &path, std::string &error) {
  // A bare name would be searched for along the DLL search path; the host
  // loads the file it was given.
  const bool bare = path.find_first_of("/\\:") == std::string::npos;
  const std::wstring file = widen(bare ? ".\\" + path : path);
  HMODULE library = LoadLibraryExW(file.c_str(), nullptr, 0);
  if (library == nullptr)
    error = systemMessage(GetLastError());
  return reinterpret_cast<void *>(library);
}

void *findSymbol(void *library, const char *name) {
  return reinterpret_cast<void *>(
      GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string programDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(),
                                       static_cast<DWORD>(buffer.size()));
    if (n == 0)
      return "";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::size_t slash = buffer.find_last_of(L"\\/");
  return slash == std::wstring::npos ? "" : narrow(buffer.substr(0, slash));
}

} // namespace platform
