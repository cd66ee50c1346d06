// `ptzhost serve`: what its options and the bench host's make together,
// the line they name, then the console.
#include "serve_command.h"

#include "bench.h"
#include "bench_line.h"
#include "log_stream.h"
#if PSP_WITH_ONVIF
#include "onvif_service.h"
#endif
#include "access.h"
#include "host_port.h"
#include "log_lines.h"
#include "serial_port.h"
#include "serve_config.h"
#include "serve_token.h"
#include "server.h"
#include "session.h"
#include "tls.h"
#include "tool_rules.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ptzhost {

using namespace console;

namespace {

#if PSP_WITH_TLS
// The identity that --tls-cert/--tls-key or --tls-self-signed give (or
// their keys in the configuration); null with the reason.
std::shared_ptr<TlsIdentity> tlsIdentity(const ServePlan &plan,
                                         common::Log &log, std::string &error) {
  if (!plan.tlsSelfSigned)
    return TlsIdentity::load(plan.tlsCert, plan.tlsKey, error);
  // Every name and address it is reached by now, the printed ones too, so
  // that a client told to trust it finds it valid at each.
  const ServeOptions &serve = plan.console;
  std::vector<std::string> names = machineNames(serve.hostNames);
  std::vector<std::string> more = {"localhost", "127.0.0.1", "::1"};
  for (const std::string &host : reachableHosts(serve.host))
    more.push_back(host);
  for (const std::string &name : more)
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  bool made = false;
  std::shared_ptr<TlsIdentity> identity =
      TlsIdentity::selfSigned(plan.tlsFolder, names, made, error);
  if (identity && made)
    log.info("made a TLS key and certificate in " + plan.tlsFolder);
  return identity;
}
#endif

} // namespace

bool logsItsStart(const Options &options) {
  const std::vector<std::string> &given = options.serve.given;
  return options.run == Options::Run::serve &&
         std::find(given.begin(), given.end(), "--check") == given.end();
}

int serveCommand(const Options &options, const Driver &driver,
                 const Capabilities &caps, std::ostream &out,
                 std::ostream &err) {
  // The log starts before the plan: errors show at every level.
  common::Log log(err, common::LogLevel::Error,
                  common::logStyleFor(platform::standardErrorIsJournal()));
  common::LogLines errors(log, common::LogLevel::Error);
  ServePlan plan;
  if (const int status =
          planServe(options, caps, plan, options.serve.check ? err : errors);
      status != kExitOk)
    return status;
  if (options.serve.check) {
    describePlan(plan, out);
    return kExitOk;
  }
  if (plan.lines.size() > 1) {
    errors << "ptzhost serve: " << options.serve.config << ":"
           << plan.lines[1].at
           << ": one [[line]] a process: serve each further line with a "
              "configuration of its own, on a port of its own\n";
    return kExitUsage;
  }
  const PlannedLine &line = plan.lines.front();
  ServeOptions &serve = plan.console;
  log.setLevel(serve.logLevel);
  serve.log = &log;
  common::LogLines warnings(log, common::LogLevel::Warning);
  sayRate(options, caps, line.settings, warnings);
  std::string error;
  if (!keptToken(serve.token, std::getenv(kTokenVariable), plan.tokenFile,
                 error)) {
    errors << "ptzhost serve: " << error << "\n";
    return kExitFailed;
  }
#if PSP_WITH_TLS
  if (!plan.tlsCert.empty() || !plan.tlsKey.empty() || plan.tlsSelfSigned) {
    serve.tls = tlsIdentity(plan, log, error);
    if (serve.tls == nullptr) {
      errors << "ptzhost serve: " << error << "\n";
      return kExitFailed;
    }
  }
#endif

  // The front end's options are checked before the line opens.
#if PSP_WITH_ONVIF
  std::unique_ptr<onvifhost::OnvifService> onvif;
  if (plan.onvif.enabled) {
    int status = kExitOk;
    onvifhost::Served served{serve.host, serve.lines.front().addresses, caps,
                             &log, serve.tls != nullptr};
    for (const ConfigCamera &camera : line.cameras)
      served.described[camera.address] = {camera.name, camera.stream,
                                          camera.snapshot};
    onvif = onvifhost::makeService(plan.onvif, served, warnings, error, status);
    if (onvif == nullptr) {
      errors << "ptzhost serve: " << error << "\n";
      return status;
    }
    serve.extension = onvif.get();
    serve.presets = onvif.get(); // its state file keeps every preset's name
  }
#endif
  const std::string device = line.device;
  const LineSettings settings = line.settings;
  const platform::NetworkLineOptions within =
      platform::connectWithin(line.connectTimeoutMs);
  // Every served camera's all-stop guards the line, reopened too.
  hostcore::Cameras served(driver.api());
  for (int address : serve.lines.front().addresses)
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
  if (device.empty())
    sayVirtualDome("ptzhost serve", warnings);
  if (sink == nullptr) {
    errors << "ptzhost serve: " << error << "\n";
    return kExitFailed;
  }
  // The server drains the line before it ends, and reopens it the same
  // way when it fails.
  std::vector<LineAccess> lines;
  lines.push_back({std::move(sink), open});
  return console::serve(serve, driver.api(), std::move(lines), out, errors);
}

} // namespace ptzhost
