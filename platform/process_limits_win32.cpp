// Process limits on Windows: sockets are kernel handles that no per-process
// file limit counts (the C runtime's stream limit covers stdio only), so
// there is nothing to raise; the figure given is the system's practical
// bound on handles a server of this size should hold.
#include "process_limits.h"

namespace platform {

std::size_t raiseOpenFileLimit() { return 16384; }

} // namespace platform
