// `ptzhost serve`: the web console over the bench host's pieces.
//   ptzhost [OPTIONS] serve [--listen HOST:PORT] [--device PATH | --virtual]
//                           [--address N] [--token T] [--quiet]
// The bench host's own --device, --address and --quiet apply too;
// serveUsage() is the text of `ptzhost serve --help`.
#ifndef PTZHOST_SERVE_COMMAND_H
#define PTZHOST_SERVE_COMMAND_H

#include "bench.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace ptzhost {

// The usage text of `ptzhost serve --help`.
std::string serveUsage();

// args: the words after "serve". Returns the exit status: 1 when the line
// does not open, fails or stalls; 2 for a usage error or an address that
// cannot be bound; 128+N after stop signal N, which ends the server.
int serveCommand(const Options &options, const Driver &driver,
                 const Capabilities &caps, const std::vector<std::string> &args,
                 std::ostream &out, std::ostream &err);

} // namespace ptzhost

#endif
