// `ptzhost serve`: what its options and the bench host's make together,
// the line they name, then the console.
#include "serve_command.h"

#include "bench.h"
#include "line.h"
#include "serial_port.h"
#include "server.h"
#include "session.h"
#include "sink_line.h"

#include <memory>
#include <ostream>
#include <string>

namespace ptzhost {

using namespace ptzconsole;

namespace {

int usageError(std::ostream &err, const std::string &message) {
  err << "ptzhost serve: " << message << "\n";
  return kExitUsage;
}

// The serial port at device, or the virtual dome (set in dome) when there
// is none; null with the message when the port does not open.
std::unique_ptr<FrameSink> openSink(const std::string &device,
                                    const LineSettings &settings,
                                    VirtualDomeSink *&dome,
                                    std::string &error) {
  if (device.empty()) {
    auto virtualSink = std::make_unique<VirtualDomeSink>();
    dome = virtualSink.get();
    return virtualSink;
  }
  auto serial = std::make_unique<SerialSink>();
  if (!serial->open(device, settings, error))
    return nullptr;
  return serial;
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
  serve.addresses = {args.address != 0 ? args.address
                                       : initialAddress(options, caps)};

  LineSettings settings;
  std::string error;
  if (!parseLineSettings(caps.interfaceSettings, settings, error))
    return usageError(err, error);
  const int bitsPerByte = 1 + settings.dataBits +
                          (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
  serve.frameTime = frameTime(settings.baud, bitsPerByte);

  VirtualDomeSink *dome = nullptr;
  const std::unique_ptr<FrameSink> sink =
      openSink(device, settings, dome, error);
  if (dome != nullptr && !serve.quiet)
    sayVirtualDome("ptzhost serve", err);
  if (sink == nullptr) {
    err << "ptzhost serve: " << error << "\n";
    return kExitFailed;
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
