// The whole file with POSIX calls: mkstemp beside it, fsync, rename(2),
// then the folder's fsync.
#include "whole_file.h"

#include "private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Reads a file through one descriptor, and replaces one by filling a temporary file in the same
// folder and renaming it over the target. The descriptor's owner closes it on every return path,
// while the replacing code closes early to learn of late write errors. The helpers report through
// errno, so the reason has to be put into words before another call can change it.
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
    // Cleared before the call, so the destructor does not close the same number again, even when
    // close fails.
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

std::string failure(const std::string &path) {
  return path + ": " + std::strerror(errno);
}

bool isRegular(int fd, const std::string &path, std::string &error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = failure(path);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + ": not a regular file; refused";
    return false;
  }
  return true;
}

bool writeAll(int fd, const std::string &content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote =
        ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    // A write of zero bytes counts as failure too; retrying it could loop forever.
    if (wrote <= 0)
      return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::string folderOf(const std::string &path) {
  // "run/state" gives "run", "state" gives "." and "/state" gives "/", where cutting at the slash
  // would leave an empty name.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool syncFolder(const std::string &folder) {
  const Descriptor dir(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

} // namespace

bool readWholeFile(const std::string &path, std::string &content,
                   std::string &error, bool *missing) {
  // Not blocking, so that a named pipe is refused rather than waited on.
  const Descriptor file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (missing != nullptr)
    *missing = file.get() < 0 && errno == ENOENT;
  if (file.get() < 0) {
    error = failure(path);
    return false;
  }
  if (!isRegular(file.get(), path, error))
    return false;
  // Cleared only once the file is open and known to be regular, so an earlier refusal leaves the
  // caller's string alone. A read error later on leaves the part read so far.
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

bool replaceWholeFile(const std::string &path, const std::string &content,
                      std::string &error) {
  const std::string folder = folderOf(path);
  if (!makePrivateFolder(folder, error))
    return false;
  std::string pattern = path + ".XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Descriptor temp(::mkstemp(name.data())); // mode 0600
  if (temp.get() < 0) {
    error = failure(pattern);
    return false;
  }
  const std::string tempPath(name.data());
  // The order matters: the content must be on disk before the rename makes it visible under the
  // final name. The first step that fails skips the rest, so the rename never happens after a
  // write error.
  if (!writeAll(temp.get(), content) || ::fsync(temp.get()) != 0 ||
      !temp.close() || ::rename(tempPath.c_str(), path.c_str()) != 0) {
    // Taken before unlink, which may overwrite errno.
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

bool fileExists(const std::string &path) {
  struct stat info {};
  // lstat does not follow links, so a dangling symbolic link counts as existing, as does a folder.
  return ::lstat(path.c_str(), &info) == 0;
}

bool renameFile(const std::string &from, const std::string &to,
                std::string &error) {
  if (::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = failure(from);
  return false;
}

} // namespace platform
