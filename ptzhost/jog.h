// `ptzhost jog [--device PATH] [--address N] [--lease MS]`: the camera
// driven from the keys of the terminal, with one status line.
#ifndef PTZHOST_JOG_H
#define PTZHOST_JOG_H

#include "bench.h"

#include <iosfwd>

namespace ptzhost {

// Runs until q, Ctrl-C, the end of input or a stop signal, then leaves
// with the all-stop and the terminal as it was. Returns the exit status: 2
// when standard input is not a terminal, 128+N after stop signal N.
int runJog(const Options &options, const Driver &driver,
           const Capabilities &caps, std::ostream &out, std::ostream &errors);

} // namespace ptzhost

#endif
