// A small file that only its owner may read: a secret kept across runs,
// such as the console's access token or its TLS key. The platform part is a
// backend.
#ifndef PSP_PLATFORM_PRIVATE_FILE_H
#define PSP_PLATFORM_PRIVATE_FILE_H

#include <string>

namespace platform {

enum class PrivateRead {
  Read,    // content holds the file, whole
  Missing, // there is no such file
  Refused, // it cannot be used: error says why
};

// Reads the file (at most 64 KiB), which must be a regular file that
// nobody but its owner may read or write (on POSIX systems; Windows keeps
// a file's rights in its folder's).
PrivateRead readPrivateFile(const std::string &path, std::string &content,
                            std::string &error);

// Makes the file, readable and writable by its owner alone, with the
// content, flushed to the disk; never over a file that is there. False
// with the reason.
bool createPrivateFile(const std::string &path, const std::string &content,
                       std::string &error);

// Makes the folder, and those above it, as needed; a folder made here is
// its owner's alone. False with the reason.
bool makePrivateFolder(const std::string &path, std::string &error);

} // namespace platform

#endif
