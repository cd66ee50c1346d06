// The private file with POSIX calls: the path walked from the root, each
// step and each folder checked, the mode checked on the opened file; made
// with O_EXCL at mode 0600.
#include "private_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kMaxBytes = std::size_t{64} * 1024;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string failure(const std::string &path, const char *what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// One reading: the file as named, the rule, and what the walk found.
struct Reading {
  const std::string &path;
  const PrivateRule &rule;
  std::string name;                 // as errors name it
  std::string real;                 // the path with no symlink left
  std::vector<std::string> links;   // each link followed
  std::vector<std::string> holders; // the folder each link is in
};

std::string folderOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The names in a path, last first, so that the walk pops the next one.
void pushParts(const std::string &path, std::vector<std::string> &todo) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    end = end == std::string::npos ? path.size() : end;
    if (end > at && path.compare(at, end - at, ".") != 0)
      parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

std::string workingFolder() {
  std::array<char, 4096> cwd{};
  const char *here = ::getcwd(cwd.data(), cwd.size());
  return here != nullptr ? here : "";
}

// A symlink met on the walk: refused, unless the rule follows links;
// then its target's names are walked next.
bool follow(Reading &r, const std::string &link, std::string &at,
            std::vector<std::string> &todo, std::string &error) {
  const bool last = todo.empty();
  if (!r.rule.symlinks) {
    error = last ? r.name + ": a symlink; refused (name the file itself)"
                 : r.name + ": reached through the symlink " + link +
                       ", which may be pointed elsewhere; refused (name the "
                       "file by its real path)";
    return false;
  }
  if (r.links.size() >= static_cast<std::size_t>(kMaxLinks)) {
    error = r.name + ": more than 40 symlinks on its way; refused";
    return false;
  }
  std::array<char, 4096> target{};
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
    error = failure(link, "cannot be read");
    return false;
  }
  r.links.push_back(link);
  r.holders.push_back(at.empty() ? "/" : at);
  const std::string to(target.data(), static_cast<std::size_t>(n));
  if (!to.empty() && to[0] == '/')
    at.clear();
  pushParts(to, todo);
  return true;
}

// Walks the path from the root, as the kernel would, into r.real. A name
// that cannot be looked at ends the walk, the rest kept as it is: opening
// it then says why.
bool walk(Reading &r, std::string &error) {
  std::vector<std::string> todo;
  pushParts(r.path, todo);
  if (r.path.empty() || r.path[0] != '/')
    pushParts(workingFolder(), todo); // no symlink in it: getcwd's own
  std::string at;
  while (!todo.empty()) {
    const std::string part = todo.back();
    todo.pop_back();
    if (part == "..") {
      at.erase(std::min(at.size(), at.rfind('/')));
      continue;
    }
    at += "/" + part;
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) {
      for (auto rest = todo.rbegin(); rest != todo.rend(); ++rest)
        at += "/" + *rest;
      break;
    }
    if (!S_ISLNK(info.st_mode))
      continue;
    const std::string next = at;
    at.erase(at.rfind('/'));
    if (!follow(r, next, at, todo, error))
      return false;
  }
  r.real = at.empty() ? "/" : at;
  return true;
}

// Only the file's owner or root may change a folder on its way: not a
// symlink, its owner's or root's, writable by no one else unless sticky
// (none may rename another's entry there) and not the file's own.
bool folderIsPrivate(const Reading &r, const std::string &folder, bool own,
                     uid_t owner, std::string &error) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    error = failure(folder, "cannot be read");
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    error = r.name + ": reached through the symlink " + folder +
            ", which may be pointed elsewhere; refused (name the file by "
            "its real path)";
    return false;
  }
  const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
                           (own || (info.st_mode & S_ISVTX) == 0);
  if ((info.st_uid != owner && info.st_uid != 0) || othersWrite) {
    error = r.name + ": others may write " +
            (own ? "its folder " : "the folder on its way ") + folder +
            ", so may replace it; refused (keep it in a folder only its "
            "owner may write)";
    return false;
  }
  return true;
}

// "/", "/a", "/a/b" for "/a/b".
std::vector<std::string> foldersDownTo(const std::string &folder) {
  std::vector<std::string> out{"/"};
  for (std::size_t at = 1; at <= folder.size(); ++at)
    if ((at == folder.size() || folder[at] == '/') && folder[at - 1] != '/')
      out.push_back(folder.substr(0, at));
  return out;
}

// Each link the owner's or root's; each folder from the root down to the
// file's, and down to each link's.
bool wayIsPrivate(const Reading &r, uid_t owner, std::string &error) {
  for (const std::string &link : r.links) {
    struct stat info {};
    if (::lstat(link.c_str(), &info) != 0 ||
        (info.st_uid != owner && info.st_uid != 0)) {
      error = r.name + ": reached through the symlink " + link +
              ", which is neither root's nor the file owner's; refused";
      return false;
    }
  }
  for (const std::string &holder : r.holders)
    for (const std::string &folder : foldersDownTo(holder))
      if (!folderIsPrivate(r, folder, false, owner, error))
        return false;
  const std::vector<std::string> folders = foldersDownTo(folderOf(r.real));
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (!folderIsPrivate(r, folders[i], i + 1 == folders.size(), owner, error))
      return false;
  return true;
}

// The opened file itself: its kind, who may use it, its size.
bool fileIsPrivate(const Reading &r, const struct stat &info,
                   std::string &error) {
  const mode_t others =
      r.rule.groupMayRead ? (S_IWGRP | S_IXGRP | S_IRWXO) : (S_IRWXG | S_IRWXO);
  if (!S_ISREG(info.st_mode))
    error = r.name + ": not a regular file; refused";
  else if ((info.st_mode & others) != 0)
    error = r.name +
            (r.rule.groupMayRead
                 ? ": others may read or change it, or its group change it; "
                   "refused (chmod o-rwx,g-wx "
                 : ": its group or others may read or change it; refused "
                   "(chmod go-rwx ") +
            r.path + ")";
  else if (info.st_size > static_cast<off_t>(kMaxBytes))
    error = r.name + ": larger than 64 KiB; refused";
  else
    return wayIsPrivate(r, info.st_uid, error);
  return false;
}

bool readAll(int fd, const Reading &r, std::string &content,
             std::string &error) {
  content.clear();
  std::array<char, 4096> buffer{};
  while (content.size() <= kMaxBytes) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      error = failure(r.name, "cannot be read");
      return false;
    }
    if (n == 0)
      return true;
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  error = r.name + ": larger than 64 KiB; refused";
  return false;
}

} // namespace

PrivateRead readPrivateFile(const std::string &path, const PrivateRule &rule,
                            std::string &content, std::string &error) {
  Reading r{path, rule, rule.name.empty() ? path : rule.name, {}, {}, {}};
  if (!walk(r, error))
    return PrivateRead::Refused;
  // Not blocking, so that a named pipe is refused rather than waited on;
  // never through a symlink put in the walked path's place since.
  const int fd = ::open(r.real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY |
                                            O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    error = r.name + ": no such file";
    return PrivateRead::Missing;
  }
  if (fd < 0) {
    error = failure(r.name, "cannot be read");
    return PrivateRead::Refused;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (!ok)
    error = failure(r.name, "cannot be read");
  ok = ok && fileIsPrivate(r, info, error) && readAll(fd, r, content, error);
  ::close(fd);
  return ok ? PrivateRead::Read : PrivateRead::Refused;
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
