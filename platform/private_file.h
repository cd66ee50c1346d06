// A small file that only its owner may read: a secret kept across runs,
// such as the console's access token, its TLS key or the ONVIF users. The
// one rule for reading one is here; each caller says only what it allows
// beyond it. The platform part is a backend.
#ifndef PSP_PLATFORM_PRIVATE_FILE_H
#define PSP_PLATFORM_PRIVATE_FILE_H

#include <string>

namespace platform {

enum class PrivateRead {
  Read,    // content holds the file, whole
  Missing, // there is no such file: error says so
  Refused, // it cannot be used: error says why
};

// What a caller allows beyond the strict rule, and how its errors name the
// file.
struct PrivateRule {
  // The file as errors name it ("--tls-key 'key.pem'"); the path if empty.
  std::string name;
  // Its group may read it, never change it: a key shared with a group such
  // as ssl-cert.
  bool groupMayRead = false;
  // Symlinks on the way, the file itself one too, are followed when each
  // link is the file owner's or root's; the folders holding them and those
  // they lead through are then checked as any other. certbot's live/
  // folder is links into archive/.
  bool symlinks = false;
};

// Reads the file (at most 64 KiB). The rule: a regular file that nobody
// but its owner may read or change (on POSIX systems), reached through no
// symlink, in folders that none but its owner or root may write (one above
// its own may be sticky, as /tmp is), checked on the opened file. Windows
// keeps a file's rights in its folder's, so there only the kind and the
// size are checked.
PrivateRead readPrivateFile(const std::string &path, const PrivateRule &rule,
                            std::string &content, std::string &error);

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
