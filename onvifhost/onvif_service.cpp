// The front end as serve's extension, and what makes it from the options.
#include "onvif_service.h"

#include "access.h"
#include "host_port.h"
#include "network_interfaces.h"
#include "parser_log.h"
#include "psp_version.h"
#include "tool_rules.h"

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <utility>

namespace onvifhost {
namespace {

// Having neither a users file nor a user name is no error here: `users` stays empty, and
// makeService decides whether the served address allows that. A single user is added only once its
// password has been read, so a failure leaves no half-made entry behind.
bool loadUsers(const Arguments &arguments, std::vector<onvif::User> &users,
               std::string &error) {
  if (!arguments.usersFile.empty())
    return onvif::loadUsersFile(arguments.usersFile, users, error);
  if (arguments.user.empty())
    return true;
  onvif::User user;
  const bool read =
      arguments.passwordFile.empty()
          ? onvif::userWithPasswordVariable(arguments.user, kPasswordVariable,
                                            user, error)
          : onvif::userWithPasswordFile(arguments.user, arguments.passwordFile,
                                        user, error);
  if (read)
    users.push_back(std::move(user));
  return read;
}

// Focus and iris become plain yes or no: any entry in the capability list counts as having the
// control.
onvif::Controls controlsOf(const hostcore::Capabilities &capabilities) {
  onvif::Controls controls;
  controls.presetMin = capabilities.presetMin;
  controls.presetMax = capabilities.presetMax;
  for (const hostcore::Button &button : capabilities.buttons)
    controls.buttons.push_back({button.id, button.hasChecked});
  controls.focus = !capabilities.focus.empty();
  controls.iris = !capabilities.iris.empty();
  return controls;
}

onvif::NetworkInterface interfaceOf(const platform::NetworkInterface &from) {
  onvif::NetworkInterface out{from.name, from.hardwareAddress, from.up, {}};
  for (const platform::InterfaceAddress &address : from.ipv4)
    out.ipv4.push_back({address.address, address.prefixLength});
  return out;
}

// Fills in what follows from the arguments without reading a file or failing. The users and the
// camera ports are added by makeService, and the fallback host by started(), once the port is
// known.
onvif::Options optionsOf(const Arguments &arguments, const Served &served) {
  onvif::Options options;
  options.cameras = served.cameras;
  options.controls = controlsOf(served.capabilities);
  options.information.firmwareVersion = PSP_VERSION;
  if (!arguments.name.empty()) {
    options.name = arguments.name;
    options.named = true;
  }
  options.described = served.described;
  options.stream.uri = arguments.streamUri;
  options.stream.snapshotUri = arguments.snapshotUri;
  options.defaultTimeout = std::chrono::milliseconds(arguments.timeoutMs);
  options.auth.window = std::chrono::seconds(arguments.authWindowSeconds);
  // The host is captured by value, so the function does not depend on `served` living on. The
  // interfaces are read at each call, so a changed address shows without a restart.
  options.interfaces = [host = served.host] { return interfacesServing(host); };
  return options;
}

// Discovery is IPv4: on the interface served, or on the system's choice
// when every address is.
bool discoveryInterface(const std::string &host, std::string &interfaceHost,
                        std::string &error) {
  // Leaves `interfaceHost` as the caller passed it, empty in makeService, which
  // DiscoveryLoop::open takes as the system's choice. This test comes before the one for a colon,
  // so a wildcard address is not refused as IPv6.
  if (common::isAnyAddress(host))
    return true;
  if (host.find(':') != std::string::npos) {
    error = "WS-Discovery is IPv4 only: serve an IPv4 address, or give "
            "--no-discovery";
    return false;
  }
  interfaceHost = host;
  return true;
}

} // namespace

std::vector<onvif::NetworkInterface>
interfacesServing(const std::string &host) {
  const std::vector<platform::NetworkInterface> all =
      platform::networkInterfaces();
  std::vector<onvif::NetworkInterface> out;
  for (const platform::NetworkInterface &each : all)
    for (const platform::InterfaceAddress &address : each.ipv4)
      if (address.address == host ||
          (host == "localhost" && address.address == "127.0.0.1")) {
        out.push_back(interfaceOf(each));
        // One matching address is enough; going on could list the same interface twice.
        break;
      }
  // Nothing matched, as with a wildcard host, so every interface is listed, including those that
  // are down or have no IPv4 address.
  if (out.empty())
    for (const platform::NetworkInterface &each : all)
      out.push_back(interfaceOf(each));
  return out;
}

// Only stores its arguments. The order of calls after it is open(), then started(), then handle():
// open() loads the state that started() hands to the front end, and handle() uses that front end
// without a check.
OnvifService::OnvifService(onvif::Options options, std::string statePath,
                           bool secure)
    : options_(std::move(options)), stateFile_(std::move(statePath)),
      secure_(secure) {}

OnvifService::~OnvifService() {
  // Joins the discovery thread first, so that no Probe is still being handled when the parser's
  // log is withdrawn.
  stopping();
  onvif::sendParserMessagesTo(nullptr); // the log may go next
}

// Loads the state, makes sure every device has a stored identity, then opens the discovery socket.
// No thread runs yet; started() begins it.
bool OnvifService::open(bool discovery, const std::string &discoveryInterface,
                        std::ostream &report, std::string &error) {
  std::string said;
  const onvif::StateFile::Loaded loaded = stateFile_.load(state_, said);
  switch (loaded) {
  case onvif::StateFile::Loaded::Failed:
    error = said;
    return false;
  case onvif::StateFile::Loaded::SetAside:
    report << "ptzhost serve: " << said << "\n";
    break;
  case onvif::StateFile::Loaded::Read:
  case onvif::StateFile::Loaded::Missing:
    break;
  }
  // The identities are kept from the first start on, not from the first
  // preset. A file read whole that gains nothing is not written again, so
  // that a full disk does not keep a device with intact state from
  // starting.
  std::vector<int> own;
  for (const onvif::CameraPort &camera : options_.cameraPorts)
    own.push_back(camera.camera);
  // After a whole read, the file is written only if a camera with its own port was new to it.
  // After a missing or set-aside file it is always written, and a failed write stops the start.
  const bool added = onvif::addCameraEndpoints(state_, own);
  if ((added || loaded != onvif::StateFile::Loaded::Read) &&
      !stateFile_.save(state_, error))
    return false;
  // `discovery_` stays null from here on, and announce(), started() and stopping() test it for
  // that.
  if (!discovery)
    return true;
  // The start time in seconds, shared by all the devices, so that a later start normally announces
  // itself with a larger number.
  const auto instance = static_cast<std::uint32_t>(std::time(nullptr));
  std::vector<DiscoveryLoop::Device> devices;
  // Port 0 stands for the port given to DiscoveryLoop::start(), which is not known until the
  // server listens.
  devices.push_back(
      {onvif::Discovery(state_.endpoint,
                        onvif::deviceScopes(options_, options_.name), instance),
       0});
  // Must follow addCameraEndpoints above, which provides the identities looked up here. Each
  // camera is announced with its own identity, name and port, beside the gateway.
  for (const onvif::CameraPort &camera : options_.cameraPorts)
    devices.push_back(
        {onvif::Discovery(
             state_.cameraEndpoints[camera.camera],
             onvif::deviceScopes(
                 options_, onvif::cameraDeviceName(options_, camera.camera)),
             instance),
         camera.port});
  discovery_ = std::make_unique<DiscoveryLoop>(std::move(devices), secure_);
  if (!discovery_->open(discoveryInterface, error)) {
    error = "WS-Discovery: " + error + " (--no-discovery serves without it)";
    return false;
  }
  return true;
}

std::vector<int> OnvifService::ports() const {
  std::vector<int> out;
  for (const onvif::CameraPort &camera : options_.cameraPorts)
    out.push_back(camera.port);
  return out;
}

std::vector<std::string> OnvifService::announce(const std::string &host,
                                                int port) const {
  const auto at = [this, &host](int on) {
    return deviceAddress(host, on, secure_);
  };
  std::vector<std::string> lines{
      "ONVIF device at " + at(port) +
      (discovery_ ? ", discovery on" : ", discovery off")};
  for (const onvif::CameraPort &camera : options_.cameraPorts)
    lines.push_back("ONVIF camera " + std::to_string(camera.camera) + " at " +
                    at(camera.port));
  return lines;
}

// Called once the server listens. The steps are in order: the fallback host goes into the options
// before the front end is built from them, and the state is moved into the front end, after which
// `state_` must no longer be read directly. Discovery starts last, so that no Hello goes out
// before there is a front end to answer.
void OnvifService::started(const std::string &host, int port) {
  // Answers name the host that a request asked for; this is for one that
  // did not say.
  options_.fallbackHost = common::joinHostPort(
      common::isAnyAddress(host) ? "127.0.0.1" : host, port);
  frontEnd_ = std::make_unique<onvif::FrontEnd>(options_, backend_, stateFile_,
                                                std::move(state_));
  // An empty host makes each discovery answer name the local address its Probe came in at, as a
  // wildcard is no address a client could connect to.
  if (discovery_)
    discovery_->start(common::isAnyAddress(host) ? "" : host, port);
}

// The lines are set before the front end runs, because ConsoleBackend::submit uses them without a
// null check. Both clocks are read once here, so the whole request is judged at a single moment.
console::HttpResponse
OnvifService::handle(console::ConsoleLines &lines,
                     const console::HttpRequest &request) {
  backend_.use(lines);
  return frontEnd_->handle(request,
                           {onvif::Clock::now(), onvif::WallClock::now()});
}

console::HttpResponse OnvifService::refusal(unsigned status,
                                            const std::string &reason) const {
  return onvif::refusalResponse(static_cast<int>(status), reason);
}

console::HttpResponse OnvifService::lineLost(const std::string &reason) {
  return onvif::lineLostResponse(reason);
}

// May be called more than once, as the destructor also calls it: DiscoveryLoop::stop() returns at
// once when its thread has been joined or was never started.
void OnvifService::stopping() {
  if (discovery_)
    discovery_->stop();
}

// Every access to the presets goes through here, since started() moves the state out of `state_`.
// Both overloads must choose the same way.
onvif::State &OnvifService::state() {
  return frontEnd_ ? frontEnd_->state() : state_;
}

const onvif::State &OnvifService::state() const {
  return frontEnd_ ? frontEnd_->state() : state_;
}

// Returns a copy, and an empty map for a camera without presets. It uses find() because looking
// must not add an entry.
std::map<int, std::string> OnvifService::listed(int camera) const {
  const auto found = state().presets.find(camera);
  return found == state().presets.end() ? std::map<int, std::string>{}
                                        : found->second;
}

// Hands back in `before` what was stored under the number, so that the caller can undo the change
// with restore().
bool OnvifService::keep(int camera, int number,
                        const std::optional<std::string> &name,
                        std::optional<std::string> &before,
                        std::string &error) {
  return onvif::keepPreset(stateFile_, state(), camera, number, true, name,
                           error, &before);
}

// Undoes keep(): a `before` without a value means there was no such preset, so it is passed as not
// present and the entry goes; otherwise the earlier name is put back. The method returns nothing,
// so the reason for a failure is dropped.
void OnvifService::restore(int camera, int number,
                           const std::optional<std::string> &before) {
  std::string ignored;
  onvif::keepPreset(stateFile_, state(), camera, number, before.has_value(),
                    before, ignored);
}

// `status` is set ahead of each group of checks, so that a plain return of null carries the right
// code: usage while only options are compared, failed once files and sockets are touched.
std::unique_ptr<OnvifService> makeService(const Arguments &arguments,
                                          const Served &served,
                                          std::ostream &report,
                                          std::string &error, int &status) {
  status = common::kExitUsage;
  onvif::sendParserMessagesTo(served.log);
  onvif::Options options = optionsOf(arguments, served);
  std::string interfaceHost;
  if (arguments.discovery &&
      !discoveryInterface(served.host, interfaceHost, error))
    return nullptr;
  std::string statePath = arguments.stateFile;
  if (statePath.empty())
    statePath = onvif::defaultStatePath(std::getenv("XDG_STATE_HOME"),
                                        std::getenv("HOME"));
  if (statePath.empty()) {
    error = "no state folder ($XDG_STATE_HOME and $HOME are unset): give "
            "--state FILE";
    return nullptr;
  }
  // Pairs by position: cameras 1 and 4 with "8001-8002" put camera 1 on 8001 and camera 4 on 8002.
  // This has to come before open(), which makes identities and discovery entries from the list.
  if (!arguments.ports.empty()) {
    std::vector<int> ports;
    if (!parsePorts(arguments.ports, served.cameras.size(), ports, error))
      return nullptr;
    for (std::size_t i = 0; i < ports.size(); ++i)
      options.cameraPorts.push_back({served.cameras[i], ports[i]});
  }
  status = common::kExitFailed;
  if (!loadUsers(arguments, options.auth.users, error))
    return nullptr;
  // Tests the loaded list rather than the options, so a users file that yields no users is refused
  // too. The status goes back to usage, because the cure is a different command line.
  if (options.auth.users.empty() && !console::isLoopback(served.host)) {
    status = common::kExitUsage;
    error = "--onvif off loopback needs a user: --onvif-user NAME or "
            "--onvif-users FILE";
    return nullptr;
  }
  auto service = std::make_unique<OnvifService>(
      std::move(options), std::move(statePath), served.secure);
  if (!service->open(arguments.discovery, interfaceHost, report, error))
    return nullptr;
  status = common::kExitOk;
  return service;
}

} // namespace onvifhost
