// JOURNAL_STREAM against fstat(2) of standard error, as systemd.exec(5)
// asks of a program that reads it.
#include "log_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// "DEVICE:INODE" in decimal, nothing before or after.
bool readStream(const char *text, unsigned long long &device,
                unsigned long long &inode) {
  const char *end = text + std::strlen(text);
  const auto first = std::from_chars(text, end, device);
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ':')
    return false;
  const auto second = std::from_chars(first.ptr + 1, end, inode);
  return second.ec == std::errc() && second.ptr == end;
}

} // namespace

bool standardErrorIsJournal() {
  const char *named = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0;
  unsigned long long inode = 0;
  struct stat info {};
  return named != nullptr && readStream(named, device, inode) &&
         ::fstat(STDERR_FILENO, &info) == 0 &&
         static_cast<unsigned long long>(info.st_dev) == device &&
         static_cast<unsigned long long>(info.st_ino) == inode;
}

} // namespace platform
