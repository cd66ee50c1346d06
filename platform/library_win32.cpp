// Run-time library loading on Windows: LoadLibraryW and GetProcAddress.
#include "library.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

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

std::string systemMessage(DWORD code) {
  char *buffer = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
  std::string text =
      n > 0 ? std::string(buffer, n) : "error " + std::to_string(code);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' ||
                           text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

} // namespace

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
