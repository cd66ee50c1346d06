// The resident set on Windows: the working set.
#include "process_memory.h"

#include <windows.h>

#include <psapi.h>

namespace platform {

std::uint64_t residentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &counters,
                              sizeof counters) == 0)
    return 0;
  return counters.WorkingSetSize;
}

} // namespace platform
