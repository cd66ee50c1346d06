// `ptzhost serve` in a build without the web console (PSP_BUILD_CONSOLE
// off: the Windows build, whose server library is still to come): the
// command line reads as everywhere, and serve says that it is not there.
#include "serve_command.h"

#include "server.h"

#include <ostream>
#include <string>

namespace ptzconsole {

bool parseListen(const std::string & /*text*/, ServeOptions & /*options*/,
                 std::string &error) {
  error = "--listen: this ptzhost is built without the web console";
  return false;
}

} // namespace ptzconsole

namespace ptzhost {

int serveCommand(const Options & /*options*/, const Driver & /*driver*/,
                 const Capabilities & /*caps*/, std::ostream & /*out*/,
                 std::ostream &err) {
  err << "ptzhost serve: this ptzhost is built without the web console\n";
  return kExitUsage;
}

} // namespace ptzhost
