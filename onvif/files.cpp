// POSIX file handling for the state file and the users file.
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace onvif::files {
namespace {

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }
  // Closes now, reporting what close(2) says (a late write error).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

std::string failure(const std::string &path) {
  return path + ": " + std::strerror(errno);
}

// Only the file's owner (or root) may change what is in its folder, or in
// any folder on its way, and none of those is a symlink: else another user
// could put a file of their own in its place.
bool foldersArePrivate(const std::string &path, const struct stat &file,
                       std::string &error);

bool checkAccess(int fd, const std::string &path, Access access,
                 std::string &error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = failure(path);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + ": not a regular file; refused";
    return false;
  }
  if (access == Access::Any)
    return true;
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = path +
            ": its group or others may read or change it; refused "
            "(chmod go-rwx " +
            path + ")";
    return false;
  }
  return foldersArePrivate(path, info, error);
}

bool writeAll(int fd, const std::string &content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote =
        ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::string folderOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeFolders(const std::string &folder, std::string &error) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/')
      continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = failure(part);
      return false;
    }
  }
  return true;
}

bool syncFolder(const std::string &folder) {
  const Descriptor dir(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

// The folders from the root down to the file's, by the path as given
// (a relative one from the working folder, which has no symlink in it).
std::vector<std::string> foldersOf(const std::string &path) {
  std::string folder = folderOf(path);
  if (folder[0] != '/') {
    std::array<char, 4096> cwd{};
    const char *here = ::getcwd(cwd.data(), cwd.size());
    folder = std::string(here != nullptr ? here : "") + '/' + folder;
  }
  std::vector<std::string> out{"/"};
  for (std::size_t at = 1; at <= folder.size(); ++at)
    if ((at == folder.size() || folder[at] == '/') && folder[at - 1] != '/')
      out.push_back(folder.substr(0, at));
  return out;
}

// One folder on the way: not a symlink, its owner's or root's; writable by
// no one else, unless it is sticky (as /tmp is: none may rename another's
// entry there) and not the file's own folder.
bool folderIsPrivate(const std::string &path, const std::string &folder,
                     bool own, const struct stat &file, std::string &error) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    error = failure(folder);
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    error = path + ": reached through the symlink " + folder +
            ", which may be pointed elsewhere; refused (name the file by "
            "its real path)";
    return false;
  }
  const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
                           (own || (info.st_mode & S_ISVTX) == 0);
  if ((info.st_uid != file.st_uid && info.st_uid != 0) || othersWrite) {
    error = path + ": others may write " +
            (own ? "its folder " : "the folder on its way ") + folder +
            ", so may replace it; refused (keep it in a folder only its "
            "owner may write)";
    return false;
  }
  return true;
}

bool foldersArePrivate(const std::string &path, const struct stat &file,
                       std::string &error) {
  const std::vector<std::string> folders = foldersOf(path);
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (!folderIsPrivate(path, folders[i], i + 1 == folders.size(), file,
                         error))
      return false;
  return true;
}

} // namespace

bool read(const std::string &path, Access access, std::string &content,
          std::string &error, bool *missing) {
  // Not blocking, so that a named pipe is refused rather than waited on;
  // a private file is never taken through a symlink, which another may
  // have put in its place.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                    (access == Access::OwnerOnly ? O_NOFOLLOW : 0);
  const Descriptor file(::open(path.c_str(), flags));
  if (missing != nullptr)
    *missing = file.get() < 0 && errno == ENOENT;
  if (file.get() < 0 && errno == ELOOP && access == Access::OwnerOnly) {
    error = path + ": a symlink; refused (name the file itself)";
    return false;
  }
  if (file.get() < 0) {
    error = failure(path);
    return false;
  }
  if (!checkAccess(file.get(), path, access, error))
    return false;
  content.clear();
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      error = failure(path);
      return false;
    }
    if (got == 0)
      return true;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

bool replace(const std::string &path, const std::string &content,
             std::string &error) {
  const std::string folder = folderOf(path);
  if (!makeFolders(folder, error))
    return false;
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Descriptor temp(::mkstemp(name.data())); // mode 0600
  if (temp.get() < 0) {
    error = failure(pattern);
    return false;
  }
  const std::string tempPath(name.data());
  if (!writeAll(temp.get(), content) || ::fsync(temp.get()) != 0 ||
      !temp.close() || ::rename(tempPath.c_str(), path.c_str()) != 0) {
    error = failure(path);
    ::unlink(tempPath.c_str());
    return false;
  }
  if (!syncFolder(folder)) {
    error = failure(folder);
    return false;
  }
  return true;
}

bool exists(const std::string &path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool rename(const std::string &from, const std::string &to,
            std::string &error) {
  if (::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = failure(from);
  return false;
}

} // namespace onvif::files
