// `ptzhost serve`: what its options and the bench host's make together,
// the line they name, then the console.
#include "serve_command.h"

#include "bench.h"
#include "serial_port.h"
#include "server.h"
#include "session.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace ptzhost {

using namespace ptzconsole;

namespace {

int usageError(std::ostream &err, const std::string &message) {
  err << "ptzhost serve: " << message << "\n";
  return kExitUsage;
}

} // namespace

int serveCommand(const Options &options, const Driver &driver,
                 const Capabilities &caps, std::ostream &out,
                 std::ostream &err) {
  const ServeArguments &args = options.serve;
  if (options.hasSettings || !options.script.empty())
    return usageError(err, "takes --address, not --settings or --script");
  const std::string &device =
      args.device.empty() ? options.device : args.device;
  if (args.virtualDome && !device.empty())
    return usageError(err, "--device excludes --virtual");
  ServeOptions serve = args.console;
  serve.quiet = serve.quiet || options.quiet;
  serve.addresses = args.addresses;
  if (serve.addresses.empty())
    serve.addresses = {initialAddress(options, caps)};

  LineSettings settings;
  std::string error;
  if (!parseLineSettings(caps.interfaceSettings, settings, error))
    return usageError(err, error);
  const int bitsPerByte = 1 + settings.dataBits +
                          (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
  serve.frameTime = frameTime(settings.baud, bitsPerByte);

  std::unique_ptr<FrameSink> sink = hostcore::openSink(device, settings, error);
  if (sink == nullptr) {
    err << "ptzhost serve: " << error << "\n";
    return kExitFailed;
  }
  // The server drains the line before it ends, and reopens it the same
  // way when it fails.
  return ptzconsole::serve(
      serve, driver.api(), std::move(sink),
      [device, settings](std::string &reason) {
        return hostcore::openSink(device, settings, reason);
      },
      out, err);
}

} // namespace ptzhost
