// ptzdome --listen: the dome as the far end of a raw TCP line, the way a
// serial device server would pass the bus on.
#ifndef PTZDOME_LISTEN_H
#define PTZDOME_LISTEN_H

#include "line.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace ptzdome {

// Listens at url ("tcp://HOST:PORT"; port 0 for one the system picks) and
// returns a line that reads from one connection at a time: when one ends,
// the next that comes in takes its place. The connections coming and going
// are told on notices. url takes the address bound, port and all. Null with
// the error when it cannot listen there.
std::unique_ptr<platform::Line>
listenAt(std::string &url, std::ostream &notices, std::string &error);

} // namespace ptzdome

#endif
