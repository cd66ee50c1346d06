// The resident set on Linux: the second field of /proc/self/statm, in pages.
#include "process_memory.h"

#include <unistd.h>

#include <fstream>

namespace platform {

std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (!(statm >> size >> resident) || page <= 0)
    return 0;
  return resident * static_cast<std::uint64_t>(page);
}

} // namespace platform
