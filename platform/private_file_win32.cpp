// The private file with Win32 calls: a new file takes its folder's rights
// (a user's profile is the user's own), made with CREATE_NEW.
#include "private_file.h"

#include "text_win32.h"

#include <windows.h>

namespace platform {
namespace {

constexpr DWORD kMaxBytes = 64 * 1024;

// Takes the thread's last error at the moment it is called, so it must run before CloseHandle or
// any other call that may overwrite that error.
std::string failure(const std::string &path, const char *what) {
  return path + ": " + what + ": " + win32::systemMessage(GetLastError());
}

} // namespace

// Only rule.name has an effect here; groupMayRead and symlinks are not consulted. content is left
// as it was when the file is refused before the read.
PrivateRead readPrivateFile(const std::string &path, const PrivateRule &rule,
                            std::string &content, std::string &error) {
  const std::string name = rule.name.empty() ? path : rule.name;
  // Sharing for reading only: the open fails while another handle has the file open for writing,
  // and no writer can open it until this handle closes, so the size checked below still holds at
  // the read.
  HANDLE file =
      CreateFileW(win32::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      error = name + ": no such file";
      return PrivateRead::Missing;
    }
    error = name + ": cannot be read: " + win32::systemMessage(code);
    return PrivateRead::Refused;
  }
  PrivateRead result = PrivateRead::Read;
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || GetFileSizeEx(file, &size) == 0) {
    error = name + ": not a regular file; refused";
    result = PrivateRead::Refused;
  } else if (size.QuadPart > kMaxBytes) {
    error = name + ": larger than 64 KiB; refused";
    result = PrivateRead::Refused;
  } else {
    content.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read and counts as Read, with empty content.
    if (!content.empty() &&
        ReadFile(file, content.data(), static_cast<DWORD>(content.size()),
                 &read, nullptr) == 0) {
      error = failure(name, "cannot be read");
      result = PrivateRead::Refused;
    }
    // Cuts off the zero filling beyond the bytes that really arrived.
    content.resize(read);
  }
  CloseHandle(file);
  return result;
}

bool createPrivateFile(const std::string &path, const std::string &content,
                       std::string &error) {
  HANDLE file =
      CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = failure(path, "cannot be made");
    return false;
  }
  DWORD written = 0;
  // The order matters: the flush is tried only once every byte is written, and a short write
  // counts as failure.
  const bool ok =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()),
                &written, nullptr) != 0 &&
      written == content.size() && FlushFileBuffers(file) != 0;
  if (!ok)
    error = failure(path, "cannot be written");
  // Opened without sharing, the file cannot be deleted until this handle is closed.
  CloseHandle(file);
  if (!ok)
    DeleteFileW(win32::widen(path).c_str());
  return ok;
}

bool makePrivateFolder(const std::string &path, std::string &error) {
  const std::wstring wide = win32::widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return true;
    error = path + ": not a folder";
    return false;
  }
  // Parents are made first, by recursion that stops at a drive: for C:\a\b it makes C:\a, whose
  // own slash follows the colon, then C:\a\b.
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':' &&
      !makePrivateFolder(path.substr(0, slash), error))
    return false;
  // Another process may make the folder after the check above; that counts as success.
  if (CreateDirectoryW(wide.c_str(), nullptr) == 0 &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    error = failure(path, "cannot be made");
    return false;
  }
  return true;
}

} // namespace platform
