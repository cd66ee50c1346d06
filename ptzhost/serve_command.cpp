// `ptzhost serve`: what its options and the bench host's make together,
// the line they name, then the console.
#include "serve_command.h"

#include "bench.h"
#include "bench_line.h"
#if PSP_WITH_ONVIF
#include "onvif_service.h"
#endif
#include "serial_port.h"
#include "server.h"
#include "session.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace ptzhost {

using namespace console;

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
  if (!lineSettings(options, caps, settings, err))
    return kExitUsage;
  sayRate(options, caps, settings, err);
  serve.frameTime = platform::lineTime(settings, hostcore::kFrameSize);

  // The front end's options are checked before the line opens.
#if PSP_WITH_ONVIF
  std::unique_ptr<onvifhost::OnvifService> onvif;
  if (args.onvif.enabled) {
    int status = kExitOk;
    onvif = onvifhost::makeService(
        args.onvif, {serve.host, serve.addresses, caps}, err, error, status);
    if (onvif == nullptr) {
      err << "ptzhost serve: " << error << "\n";
      return status;
    }
    serve.extension = onvif.get();
  }
#endif
  const platform::NetworkLineOptions within =
      platform::connectWithin(options.connectTimeoutMs);
  std::unique_ptr<FrameSink> sink =
      hostcore::openSink(device, settings, within, error);
  if (device.empty() && !serve.quiet)
    sayVirtualDome("ptzhost serve", err);
  if (sink == nullptr) {
    err << "ptzhost serve: " << error << "\n";
    return kExitFailed;
  }
  // The server drains the line before it ends, and reopens it the same
  // way when it fails.
  return console::serve(
      serve, driver.api(), std::move(sink),
      [device, settings, within](std::string &reason) {
        return hostcore::openSink(device, settings, within, reason);
      },
      out, err);
}

} // namespace ptzhost
