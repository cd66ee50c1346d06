/*
 * Turns the arguments of serve into options, then loads the driver and runs the server on a
 * virtual line. The arguments are read once, left to right, and the first bad one ends the command
 * with a message on err and status 2, before any driver is loaded. After that the status is the
 * one serve returns. The driver and the line are locals here, so they last exactly as long as that
 * call needs them.
 */
#include "serve_command.h"

#include "server.h"
#include "virtual_line.h"

#include <cstdlib>
#include <memory>
#include <ostream>

namespace ptzconsole {

namespace {

bool number(const std::string &text, int low, int high, int &out) {
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // An empty text needs its own test, as strtol would read it as 0 with nothing left over. A
  // number too large for long comes back clamped and fails the range, and out is written only on
  // success.
  if (text.empty() || *end != '\0' || value < low || value > high)
    return false;
  out = static_cast<int>(value);
  return true;
}

} // namespace

int serveCommand(const std::vector<std::string> &args, std::ostream &out,
                 std::ostream &err) {
  ServeOptions options;
  std::string driverPath = ptzhost::defaultDriverPath();
  std::string device;
  bool virtualDome = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    const bool hasValue = i + 1 < args.size();
    std::string error;
    if (arg == "--virtual") {
      virtualDome = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (!hasValue &&
               (arg == "--listen" || arg == "--device" || arg == "--address" ||
                arg == "--token" || arg == "--driver")) {
      err << "ptzhost serve: " << arg << " needs a value\n";
      return 2;
    } else if (arg == "--listen") {
      // The ++i steps over the value, so it is not read as an option; hasValue was checked above,
      // which keeps the index in range.
      if (!parseListen(args[++i], options, error)) {
        err << "ptzhost serve: " << error << "\n";
        return 2;
      }
    } else if (arg == "--device") {
      device = args[++i];
    } else if (arg == "--address") {
      int address = 0;
      if (!number(args[++i], 1, 256, address)) {
        err << "ptzhost serve: --address must be 1..256\n";
        return 2;
      }
      // Replaces the list rather than adding to it: of several --address options the last one
      // counts.
      options.addresses = {address};
    } else if (arg == "--token") {
      options.token = args[++i];
      if (options.token.empty()) {
        err << "ptzhost serve: --token must not be empty\n";
        return 2;
      }
    } else if (arg == "--driver") {
      driverPath = args[++i];
    } else {
      err << "ptzhost serve: unknown argument '" << arg << "'\n";
      return 2;
    }
  }
  // Checked after the loop, so that the order of the two options makes no difference.
  if (virtualDome && !device.empty()) {
    err << "ptzhost serve: --device and --virtual exclude each other\n";
    return 2;
  }
  if (!device.empty()) {
    err << "ptzhost serve: --device is not available yet\n";
    return 2;
  }

  ptzhost::Driver driver;
  std::string error;
  if (!driver.load(driverPath, error)) {
    err << "ptzhost serve: " << error << "\n";
    return 2;
  }
  VirtualLine line;
  return serve(options, driver.api(), line, out, err);
}

} // namespace ptzconsole
