// The file operations the front end's state and users need, with POSIX
// calls: reading a regular file whole (optionally only a private one:
// none but its owner may read it, neither it nor a folder on its path is a
// symlink, and no one else may change its folder or any above it, checked
// on the opened file), and replacing one atomically.
#ifndef PSP_ONVIF_FILES_H
#define PSP_ONVIF_FILES_H

#include <string>

namespace onvif::files {

enum class Access { Any, OwnerOnly };

// False with the reason naming the file; `missing` tells a file that does
// not exist from one that could not be read.
bool read(const std::string &path, Access access, std::string &content,
          std::string &error, bool *missing = nullptr);

// A temporary file beside `path`, written, flushed, renamed over it, then
// the folder flushed; folders are made (owner only) as needed. The file is
// the owner's only. False with the reason; the old file stays as it was.
bool replace(const std::string &path, const std::string &content,
             std::string &error);

bool exists(const std::string &path);
// rename(2): false with the reason.
bool rename(const std::string &from, const std::string &to, std::string &error);

} // namespace onvif::files

#endif
