// The `serve` subcommand's arguments:
//   serve [--listen HOST:PORT] [--device PATH | --virtual] [--address N]
//         [--token T] [--driver PATH] [--quiet]
#ifndef PTZCONSOLE_SERVE_COMMAND_H
#define PTZCONSOLE_SERVE_COMMAND_H

#include <iosfwd>
#include <string>
#include <vector>

namespace ptzconsole {

// Returns the exit status: 0, 1 when the line fails, 2 for a usage error
// or a driver that does not load.
int serveCommand(const std::vector<std::string> &args, std::ostream &out,
                 std::ostream &err);

} // namespace ptzconsole

#endif
