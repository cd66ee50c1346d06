// The limits the system sets this process that a server meets first: how
// many files (and so connections) it may hold open. A server raises the
// limit to what the system allows before it accepts any connection, then
// sizes its own cap on connections below it. The platform part is a backend.
#ifndef PSP_PLATFORM_PROCESS_LIMITS_H
#define PSP_PLATFORM_PROCESS_LIMITS_H

#include <cstddef>

namespace platform {

// Raises the limit on open files to the most the system allows this
// process, and returns the limit now in force.
std::size_t raiseOpenFileLimit();

} // namespace platform

#endif
