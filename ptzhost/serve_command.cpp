// `ptzhost serve`: what its options and the bench host's make together,
// the line they name, then the console.
#include "serve_command.h"

#include "bench.h"
#include "bench_line.h"
#include "camera_id.h"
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

#if PSP_WITH_ONVIF
// Every camera of every line, by id, with its name and encoder.
void describeCameras(const ServePlan &plan, onvifhost::Served &served) {
  for (std::size_t index = 0; index < plan.lines.size(); ++index)
    for (const ConfigCamera &camera : plan.lines[index].cameras) {
      const int id = common::cameraId(static_cast<int>(index), camera.address);
      served.cameras.push_back(id);
      served.described[id] = {camera.name, camera.stream, camera.snapshot};
    }
}
#endif

// A line's device as it is opened, at the start and at every reopening:
// guarded by its own guardian with its cameras' all-stops.
LineOpener lineOpener(const PlannedLine &line, const DriverApi &api) {
  hostcore::Cameras cameras(api);
  std::string ignored;
  for (const ConfigCamera &camera : line.cameras)
    cameras.add(camera.address, ignored);
  return [device = line.device, settings = line.settings,
          within = platform::connectWithin(line.connectTimeoutMs),
          stops = cameras.allStops()](
             std::string &reason) -> std::unique_ptr<FrameSink> {
    std::unique_ptr<FrameSink> sink =
        hostcore::openSink(device, settings, within, reason);
    if (sink != nullptr && !sink->guard(stops, reason))
      return nullptr;
    return sink;
  };
}

// Opens and guards every line, in order. A line that does not open fails
// the start (kExitFailed, the reason naming the line where there are
// several); those opened before it close again as `lines` goes.
int openLines(const ServePlan &plan, const DriverApi &api,
              std::ostream &warnings, std::ostream &errors,
              std::vector<LineAccess> &lines) {
  for (const PlannedLine &line : plan.lines) {
    LineAccess access{nullptr, lineOpener(line, api)};
    std::string error;
    access.sink = access.reopen(error);
    if (access.sink == nullptr) {
      errors << "ptzhost serve: "
             << (plan.lines.size() > 1 ? line.name + ": " : "") << error
             << "\n";
      return kExitFailed;
    }
    lines.push_back(std::move(access));
  }
  if (std::any_of(plan.lines.begin(), plan.lines.end(),
                  [](const PlannedLine &line) { return line.device.empty(); }))
    sayVirtualDome("ptzhost serve", warnings);
  return kExitOk;
}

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
  ServeOptions &serve = plan.console;
  log.setLevel(serve.logLevel);
  serve.log = &log;
  common::LogLines warnings(log, common::LogLevel::Warning);
  for (const PlannedLine &line : plan.lines)
    sayRate(options, caps, line.settings, warnings,
            plan.lines.size() > 1 ? "line \"" + line.name + "\"" : "the line");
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
    onvifhost::Served served{serve.host, {}, caps, &log, serve.tls != nullptr};
    describeCameras(plan, served);
    onvif = onvifhost::makeService(plan.onvif, served, warnings, error, status);
    if (onvif == nullptr) {
      errors << "ptzhost serve: " << error << "\n";
      return status;
    }
    serve.extension = onvif.get();
    serve.presets = onvif.get(); // its state file keeps every preset's name
  }
#endif
  std::vector<LineAccess> lines;
  if (const int status = openLines(plan, driver.api(), warnings, errors, lines);
      status != kExitOk)
    return status;
  // The server drains each line before it ends, and reopens each the same
  // way when it fails.
  return console::serve(serve, driver.api(), std::move(lines), out, errors);
}

} // namespace ptzhost
