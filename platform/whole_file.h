// A regular file read whole, and one replaced whole: written beside it,
// flushed, renamed over it, so that a reader finds the old content or the
// new, never a part (the ONVIF front end's state file). Secrets are read
// by private_file.h instead. The platform part is a backend.
#ifndef PSP_PLATFORM_WHOLE_FILE_H
#define PSP_PLATFORM_WHOLE_FILE_H

#include <string>

namespace platform {

// False with the reason naming the file (a named pipe or a folder is no
// regular file, refused at once); `missing` tells a file that does not
// exist from one that could not be read.
bool readWholeFile(const std::string &path, std::string &content,
                   std::string &error, bool *missing = nullptr);

// A temporary file beside `path`, written, flushed, renamed over it, then
// the folder flushed; folders are made (owner only) as needed. The file is
// the owner's only. False with the reason; the old file stays as it was.
bool replaceWholeFile(const std::string &path, const std::string &content,
                      std::string &error);

bool fileExists(const std::string &path);
// Renames the file, over one that is there. False with the reason.
bool renameFile(const std::string &from, const std::string &to,
                std::string &error);

} // namespace platform

#endif
