// The whole file with Win32 calls: a private file beside it, flushed, then
// MoveFileEx over it, written through.
#include "whole_file.h"

#include "private_file.h"
#include "text_win32.h"

#include <windows.h>

namespace platform {
namespace {

// Turns the thread's last error into a reason that starts with the path, for reads through a
// handle and for replacement by moving a private temporary file over the target. Since later
// system calls may overwrite that last error, the callers build the reason before they clean up.
// Paths are UTF-8 throughout and are widened at each system call.
std::string failure(const std::string &path) {
  return path + ": " + win32::systemMessage(GetLastError());
}

std::string folderOf(const std::string &path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool readAll(HANDLE file, std::string &content) {
  content.clear();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (ReadFile(file, buffer, sizeof buffer, &got, nullptr) == 0)
      return false;
    // A successful read of zero bytes is the end of the file.
    if (got == 0)
      return true;
    content.append(buffer, got);
  }
}

} // namespace

bool readWholeFile(const std::string &path, std::string &content,
                   std::string &error, bool *missing) {
  HANDLE file =
      CreateFileW(win32::widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Saved at once, because the missing test and the message below both need the code from this
  // open.
  const DWORD code = GetLastError();
  if (missing != nullptr)
    *missing = file == INVALID_HANDLE_VALUE &&
               (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND);
  if (file == INVALID_HANDLE_VALUE) {
    error = path + ": " + win32::systemMessage(code);
    return false;
  }
  bool ok = GetFileType(file) == FILE_TYPE_DISK;
  if (!ok)
    error = path + ": not a regular file; refused";
  else if (!readAll(file, content)) {
    error = failure(path);
    ok = false;
  }
  CloseHandle(file);
  return ok;
}

bool replaceWholeFile(const std::string &path, const std::string &content,
                      std::string &error) {
  if (!makePrivateFolder(folderOf(path), error))
    return false;
  // Made new, so a temporary file a crash left is first removed.
  const std::string temp =
      path + "." + std::to_string(GetCurrentProcessId()) + ".new";
  // The result is ignored: usually there is nothing to delete.
  DeleteFileW(win32::widen(temp).c_str());
  if (!createPrivateFile(temp, content, error))
    return false;
  // Both names are in one folder, so this is a rename and not a copy between volumes.
  // Write-through makes the call return only after the move has reached the disk.
  if (MoveFileExW(win32::widen(temp).c_str(), win32::widen(path).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    // Worded before the temporary file is deleted, since that call may replace the last error.
    error = failure(path);
    DeleteFileW(win32::widen(temp).c_str());
    return false;
  }
  return true;
}

bool fileExists(const std::string &path) {
  // A folder counts as existing; a failed query for whatever reason counts as absent.
  return GetFileAttributesW(win32::widen(path).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

bool renameFile(const std::string &from, const std::string &to,
                std::string &error) {
  if (MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING) != 0)
    return true;
  error = failure(from);
  return false;
}

} // namespace platform
