// `ptzhost serve`: the web console over the bench host's pieces, on the
// line that serve's options name (options.h defines them):
//   ptzhost [OPTIONS] serve [--listen HOST:PORT] [--device DEVICE | --virtual]
//                           [--connect-timeout SECONDS] [--address N|N-M]...
//                           [--token T] [--quiet]
// The bench host's own --device, --address, --connect-timeout and --quiet
// apply too.
#ifndef PTZHOST_SERVE_COMMAND_H
#define PTZHOST_SERVE_COMMAND_H

#include "bench.h"

#include <iosfwd>

namespace ptzhost {

// Whether standard error is serve's log from the first line (a refused
// command line, a driver that does not load): as a server, not for --check,
// which speaks to a person, nor for another command.
bool logsItsStart(const Options &options);

// Every line on err is the log's, errors at error and notes at warning,
// but for --check. Returns the exit status: 1 when a line does not open,
// fails or stalls; 2 for options that do not go together or an address
// that cannot be bound; 128+N after stop signal N, which ends the server.
int serveCommand(const Options &options, const Driver &driver,
                 const Capabilities &caps, std::ostream &out,
                 std::ostream &err);

} // namespace ptzhost

#endif
