// `ptzhost serve`: its options, the line it opens, then the console.
#include "serve_command.h"

#include "bench.h"
#include "serial_port.h"
#include "server.h"
#include "session.h"
#include "sink_line.h"

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace ptzhost {

using namespace ptzconsole;

namespace {

bool number(const std::string &text, int low, int high, int &out) {
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high)
    return false;
  out = static_cast<int>(value);
  return true;
}

int usageError(std::ostream &err, const std::string &message) {
  err << "ptzhost serve: " << message << "\n";
  return kExitUsage;
}

} // namespace

std::string serveUsage() {
  const ServeOptions defaults;
  return "usage: ptzhost [OPTIONS] serve [--listen HOST:PORT] [--device PATH | --virtual]\n"
         "                               [--address N] [--token T] [--quiet]\n"
         "\n"
         "Serves the web console: the keypad that the driver's capabilities\n"
         "document declares, a joystick, lens and preset controls, the frames\n"
         "sent and, with the virtual dome, its picture. Open the printed URL.\n"
         "\n"
         "  --listen HOST:PORT  where to listen (default " +
         defaults.host + ":" + std::to_string(defaults.port) +
         "); any\n"
         "                      address but loopback needs the access token\n"
         "  --device PATH       drive the camera on this serial port\n"
         "  --virtual           drive the virtual dome, in this program (default)\n"
         "  --address N         the camera's configured address, 1..256\n"
         "  --token T           the access token (default: generated when needed,\n"
         "                      printed with the URL)\n"
         "  --quiet             print nothing but errors and the URL\n"
         "  --help, --version\n"
         "\n"
         "Every camera gets the all-stop frame when the server ends, and before\n"
         "Ctrl-Z suspends it.\n"
         "\n"
         "Exit status: 128+N after stop signal N (hang-up, interrupt, terminate\n"
         "and the like); 1 the line failed or stalled; 2 bad arguments, or an\n"
         "address that cannot be bound.\n";
}

int serveCommand(const Options &options, const Driver &driver,
                 const Capabilities &caps, const std::vector<std::string> &args,
                 std::ostream &out, std::ostream &err) {
  if (options.hasSettings || !options.script.empty())
    return usageError(err, "takes --address, not --settings or --script");
  ServeOptions serve;
  serve.quiet = options.quiet;
  serve.addresses = {initialAddress(options, caps)};
  std::string device = options.device;
  bool virtualDome = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    const bool takesValue = arg == "--listen" || arg == "--device" ||
                            arg == "--address" || arg == "--token";
    if (takesValue && i + 1 == args.size())
      return usageError(err, arg + " needs a value");
    std::string error;
    if (arg == "--virtual") {
      virtualDome = true;
    } else if (arg == "--quiet") {
      serve.quiet = true;
    } else if (arg == "--listen") {
      if (!parseListen(args[++i], serve, error))
        return usageError(err, error);
    } else if (arg == "--device") {
      device = args[++i];
    } else if (arg == "--address") {
      int address = 0;
      if (!number(args[++i], 1, 256, address))
        return usageError(err, "--address must be 1..256");
      serve.addresses = {address};
    } else if (arg == "--token") {
      serve.token = args[++i];
      if (serve.token.empty())
        return usageError(err, "--token must not be empty");
    } else {
      return usageError(err, "unknown argument '" + arg + "'");
    }
  }
  if (virtualDome && !device.empty())
    return usageError(err, "--device and --virtual exclude each other");

  LineSettings settings;
  std::string error;
  if (!parseLineSettings(caps.interfaceSettings, settings, error))
    return usageError(err, error);
  serve.frameTime = frameTime(settings.baud, platform::bitsPerByte(settings));

  std::unique_ptr<FrameSink> sink;
  VirtualDomeSink *dome = nullptr;
  if (!device.empty()) {
    auto serial = std::make_unique<SerialSink>();
    if (!serial->open(device, settings, error)) {
      err << "ptzhost serve: " << error << "\n";
      return kExitFailed;
    }
    sink = std::move(serial);
  } else {
    auto virtualSink = std::make_unique<VirtualDomeSink>();
    dome = virtualSink.get();
    sink = std::move(virtualSink);
  }
  SinkLine line(*sink, dome);
  int status = ptzconsole::serve(serve, driver.api(), line, out, err);
  if (!sink->finish(error) && status == kExitOk) {
    err << "ptzhost serve: " << error << "\n";
    status = kExitFailed;
  }
  return status;
}

} // namespace ptzhost
