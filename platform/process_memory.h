// How much memory this process holds in RAM now, for a server's metrics:
// a gateway that runs for years shows a leak here first.
#ifndef PSP_PLATFORM_PROCESS_MEMORY_H
#define PSP_PLATFORM_PROCESS_MEMORY_H

#include <cstdint>

namespace platform {

// The resident set in bytes; 0 when the system does not say.
std::uint64_t residentBytes();

} // namespace platform

#endif
