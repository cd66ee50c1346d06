// Who asked for a motion, as the watchdog and the server's connections
// name it; a header of its own, so that the connections' files, which run
// Beast, need not read the watchdog's.
#ifndef PTZCONSOLE_OWNER_H
#define PTZCONSOLE_OWNER_H

#include <cstdint>

namespace console {

// A page's control socket, or 0 for the JSON API.
using Owner = std::uint64_t;

} // namespace console

#endif
