// ptzhost: the bench host. Reads the options and hands over to the
// subcommand's module.
#include "bench.h"
#include "options.h"

#include "psp_version.h"
#include "serve_command.h"

#include <iostream>

int main(int argc, char **argv) {
  using namespace ptzhost;
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::cerr << "ptzhost: " << error << "\n(try ptzhost --help)\n";
    return kExitUsage;
  }
  if (options.help) {
    std::cout << usage();
    return kExitOk;
  }
  if (options.version) {
    std::cout << PSP_VERSION_LINE("ptzhost") << "\n";
    return kExitOk;
  }
  const bool serve = !options.words.empty() && options.words[0] == "serve";
  // Answered before the driver is loaded, so they work without one.
  for (std::size_t i = 1; serve && i < options.words.size(); ++i) {
    if (options.words[i] == "--help") {
      std::cout << serveUsage();
      return kExitOk;
    }
    if (options.words[i] == "--version") {
      std::cout << PSP_VERSION_LINE("ptzhost") << "\n";
      return kExitOk;
    }
  }
  if (options.words.empty() && options.script.empty()) {
    std::cerr << usage();
    return kExitUsage;
  }
  Driver driver;
  Capabilities caps;
  if (!loadDriver(options, driver, caps, std::cerr))
    return kExitUsage;
  if (!options.words.empty() && options.words[0] == "info")
    return runInfo(driver, caps, std::cout);
  if (serve)
    return serveCommand(options, driver, caps,
                        {options.words.begin() + 1, options.words.end()},
                        std::cout, std::cerr);
  return runCommands(options, driver, caps, std::cout, std::cerr);
}
