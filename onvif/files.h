// The file operations the front end's state file needs, with POSIX calls:
// reading a regular file whole, and replacing one atomically. (Its secrets
// are read as private files: platform/private_file.h.)
#ifndef PSP_ONVIF_FILES_H
#define PSP_ONVIF_FILES_H

#include <string>

namespace onvif::files {

// False with the reason naming the file; `missing` tells a file that does
// not exist from one that could not be read.
bool read(const std::string &path, std::string &content, std::string &error,
          bool *missing = nullptr);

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
