// ptzhost: the bench host. Reads the command line and hands over to the
// subcommand's module.
#include "bench.h"
#include "escaped_output.h"
#include "options.h"

#include "identify.h"
#include "jog.h"
#include "send_command.h"
#include "serve_command.h"

#include <iostream>

int main(int argc, char **argv) {
  using namespace ptzhost;
  common::showControlsEscaped(std::cerr);
  Options options;
  if (const std::optional<int> status =
          parseOptions(argc, argv, options, std::cout, std::cerr))
    return *status;
  if (options.run == Options::Run::ports)
    return runPorts(std::cout);
  Driver driver;
  Capabilities caps;
  if (!loadDriver(options, driver, caps, std::cerr))
    return kExitUsage;
  switch (options.run) {
  case Options::Run::info:
    return runInfo(options, driver, caps, std::cout);
  case Options::Run::serve:
    return serveCommand(options, driver, caps, std::cout, std::cerr);
  case Options::Run::identify:
    return runIdentify(options, driver, caps, std::cout, std::cerr);
  case Options::Run::jog:
    return runJog(options, driver, caps, std::cout, std::cerr);
  case Options::Run::send:
    return runSend(options, driver, caps, std::cout, std::cerr);
  case Options::Run::commands:
  case Options::Run::ports:
    break;
  }
  return runCommands(options, driver, caps, std::cout, std::cerr);
}
