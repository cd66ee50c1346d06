// Process limits on POSIX systems: RLIMIT_NOFILE, soft raised to hard.
#include "process_limits.h"

#include <sys/resource.h>

#include <algorithm>

namespace platform {
namespace {

// Where the hard limit is "unlimited" the kernel still has a ceiling of its
// own (Linux: fs.nr_open, 2^20 by default); ask for no more than that.
constexpr rlim_t kCeiling = rlim_t{1} << 20;

} // namespace

std::size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  const rlim_t wanted = std::min(limit.rlim_max, kCeiling);
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  return static_cast<std::size_t>(std::min(limit.rlim_cur, kCeiling));
}

} // namespace platform
