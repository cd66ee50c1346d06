// The private file with POSIX calls: the mode checked on the opened file,
// and made with O_EXCL at mode 0600.
#include "private_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kMaxBytes = std::size_t{64} * 1024;

std::string failure(const std::string &path, const char *what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

} // namespace

PrivateRead readPrivateFile(const std::string &path, std::string &content,
                            std::string &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT)
      return PrivateRead::Missing;
    error = failure(path, "cannot be read");
    return PrivateRead::Refused;
  }
  struct stat info {};
  PrivateRead result = PrivateRead::Refused;
  if (::fstat(fd, &info) != 0)
    error = failure(path, "cannot be read");
  else if (!S_ISREG(info.st_mode))
    error = path + ": not a regular file";
  else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    error = path + ": others may read or change it: make it its owner's "
                   "alone (chmod 600)";
  else if (info.st_size > static_cast<off_t>(kMaxBytes))
    error = path + ": larger than 64 KiB";
  else
    result = PrivateRead::Read;
  content.clear();
  char buffer[4096];
  while (result == PrivateRead::Read) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = failure(path, "cannot be read");
      result = PrivateRead::Refused;
    }
    if (n <= 0 || content.size() >= kMaxBytes)
      break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return result;
}

bool createPrivateFile(const std::string &path, const std::string &content,
                       std::string &error) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0600);
  if (fd < 0) {
    error = failure(path, "cannot be made");
    return false;
  }
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    done += ok ? static_cast<std::size_t>(n) : 0;
  }
  ok = ok && ::fsync(fd) == 0;
  if (!ok)
    error = failure(path, "cannot be written");
  ::close(fd);
  if (!ok)
    ::unlink(path.c_str());
  return ok;
}

bool makePrivateFolder(const std::string &path, std::string &error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode))
      return true;
    error = path + ": not a folder";
    return false;
  }
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !makePrivateFolder(path.substr(0, slash), error))
    return false;
  if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    error = failure(path, "cannot be made");
    return false;
  }
  return true;
}

} // namespace platform
