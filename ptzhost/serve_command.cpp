// `ptzhost serve`: what its options and the bench host's make together,
// the line they name, then the console.
#include "serve_command.h"

#include "bench.h"
#include "bench_line.h"
#include "log_stream.h"
#if PSP_WITH_ONVIF
#include "onvif_service.h"
#endif
#include "serial_port.h"
#include "serve_config.h"
#include "serve_token.h"
#include "server.h"
#include "session.h"

#include <cstdlib>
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

// What the plan may ask for that this program does not serve yet: said,
// rather than served without it.
std::string notServedYet(const ServePlan &plan) {
  if (!plan.tlsCert.empty() || !plan.tlsKey.empty() || plan.tlsSelfSigned)
    return "TLS (tls_cert, tls_key, tls_self_signed) is not served by this "
           "build yet";
  return "";
}

} // namespace

int serveCommand(const Options &options, const Driver &driver,
                 const Capabilities &caps, std::ostream &out,
                 std::ostream &err) {
  ServePlan plan;
  if (const int status = planServe(options, caps, plan, err); status != kExitOk)
    return status;
  if (options.serve.check) {
    describePlan(plan, out);
    return kExitOk;
  }
  if (const std::string missing = notServedYet(plan); !missing.empty())
    return usageError(err, missing);
  ServeOptions &serve = plan.console;
  sayRate(options, caps, plan.settings, err);
  std::string error;
  if (!keptToken(serve.token, std::getenv(kTokenVariable), plan.tokenFile,
                 error)) {
    err << "ptzhost serve: " << error << "\n";
    return kExitFailed;
  }
  common::Log log(err, serve.logLevel,
                  common::logStyleFor(platform::standardErrorIsJournal()));
  serve.log = &log;

  // The front end's options are checked before the line opens.
#if PSP_WITH_ONVIF
  std::unique_ptr<onvifhost::OnvifService> onvif;
  if (plan.onvif.enabled) {
    int status = kExitOk;
    onvif = onvifhost::makeService(plan.onvif,
                                   {serve.host, serve.addresses, caps, &log},
                                   err, error, status);
    if (onvif == nullptr) {
      err << "ptzhost serve: " << error << "\n";
      return status;
    }
    serve.extension = onvif.get();
  }
#endif
  const std::string device = plan.device;
  const LineSettings settings = plan.settings;
  const platform::NetworkLineOptions within =
      platform::connectWithin(plan.connectTimeoutMs);
  // Every served camera's all-stop guards the line, reopened too.
  hostcore::Cameras served(driver.api());
  for (int address : serve.addresses)
    served.add(address, error);
  const auto open = [device, settings, within, stops = served.allStops()](
                        std::string &reason) -> std::unique_ptr<FrameSink> {
    std::unique_ptr<FrameSink> sink =
        hostcore::openSink(device, settings, within, reason);
    if (sink != nullptr && !sink->guard(stops, reason))
      return nullptr;
    return sink;
  };
  error.clear();
  std::unique_ptr<FrameSink> sink = open(error);
  if (device.empty() && serve.logLevel != common::LogLevel::Error)
    sayVirtualDome("ptzhost serve", err);
  if (sink == nullptr) {
    err << "ptzhost serve: " << error << "\n";
    return kExitFailed;
  }
  // The server drains the line before it ends, and reopens it the same
  // way when it fails.
  return console::serve(serve, driver.api(), std::move(sink), open, out, err);
}

} // namespace ptzhost
