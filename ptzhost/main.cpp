// ptzhost: the bench host. Reads the command line and hands over to the
// subcommand's module.
#include "bench.h"
#include "escaped_output.h"
#include "guardian.h"
#include "log_lines.h"
#include "log_stream.h"
#include "options.h"

#include "identify.h"
#include "jog.h"
#include "send_command.h"
#include "serve_command.h"

#include <iostream>
#include <sstream>

// Turns the command line into an Options, chooses where start-up errors go, and runs one
// subcommand, whose return value becomes the exit status. Parsing may end the run by itself with a
// status of its own. ports runs before the driver is loaded, as it needs neither driver nor
// capabilities; what follows needs both.
int main(int argc, char **argv) {
  using namespace ptzhost;
  platform::keepCommandLine(argc, argv); // before the options are read
  common::showControlsEscaped(std::cerr);
  Options options;
  std::ostringstream refused; // said once it is known whether serve logs
  const std::optional<int> status =
      parseOptions(argc, argv, options, std::cout, refused);
  common::Log log(std::cerr, common::LogLevel::Error,
                  common::logStyleFor(platform::standardErrorIsJournal()));
  common::LogLines logged(log, common::LogLevel::Error);
  std::ostream &errors = logsItsStart(options) ? logged : std::cerr;
  // Written out before the status is looked at: the return below would otherwise lose the text
  // held in refused.
  errors << refused.str() << std::flush;
  if (status)
    return *status;
  if (options.run == Options::Run::ports)
    return runPorts(std::cout);
  Driver driver;
  Capabilities caps;
  if (!loadDriver(options, driver, caps, errors))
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
  // ports has already returned above; commands leaves the switch for runCommands below.
  case Options::Run::commands:
  case Options::Run::ports:
    break;
  }
  return runCommands(options, driver, caps, std::cout, std::cerr);
}
