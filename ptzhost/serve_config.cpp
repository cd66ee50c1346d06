// serve's options and its configuration file, made into one plan.
#include "serve_config.h"

#include "access.h"
#include "bench_line.h"
#include "camera_id.h"
#include "host_port.h"
#include "serve_token.h"
#include "tool_rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>

namespace ptzhost {
namespace {

// The name the state file has in the state folder.
constexpr const char *kStateFileName = "onvif.state";

// The options that say what one line is, serve's and the bench host's.
constexpr std::array kLineOptions = {"--device", "--virtual", "--line",
                                     "--address", "--connect-timeout"};

// Merges serve's options and the configuration into the plan, in steps whose order matters.
// readConfig fills the configuration, server settles the console options and the state folder,
// lines appends the planned lines and records the camera ids in served_, and onvif then reads both
// the state folder and those ids. Each step returns false once fail has printed the reason, so
// planServe stops at the first problem. The constructor keeps references, so its arguments must
// outlive the planner.
class Planner {
public:
  Planner(const Options &options, const Capabilities &caps, ServePlan &plan,
          std::ostream &err)
      : options_(options), args_(options.serve), caps_(caps), plan_(plan),
        err_(err) {}

  // The false it returns is the answer of the step that failed, so a step can end with `return
  // fail(...)`.
  bool fail(const std::string &message) {
    err_ << "ptzhost serve: " << message << "\n";
    return false;
  }
  bool given(const char *option) const {
    return std::find(args_.given.begin(), args_.given.end(), option) !=
           args_.given.end();
  }

  bool readConfig(GatewayConfig &config) {
    std::string error;
    // Without --config nothing is read and config stays as constructed, so the later steps fall
    // back to the options.
    if (!args_.config.empty() &&
        !readGatewayConfig(args_.config, config, error))
      return fail(error);
    if (config.lines.size() < 2)
      return true;
    // Which of several lines an option would change is not for the
    // program to guess.
    for (const char *option : kLineOptions)
      if (given(option))
        return fail(args_.config + ":" + std::to_string(config.lines[1].at) +
                    ": " + option + " is for a file of one [[line]], and " +
                    "this one has " + std::to_string(config.lines.size()) +
                    ": give each line's in the file");
    return true;
  }

  bool server(const GatewayConfig &config) {
    // Copied whole, so it must come before anything else writes to plan_.console; the file's keys
    // then replace single members.
    plan_.console = args_.console;
    std::string error;
    if (config.listen && !given("--listen") &&
        !console::parseListen(*config.listen, plan_.console, error))
      return fail(error);
    if (!config.hostNames.empty() && !given("--host-name"))
      plan_.console.hostNames = config.hostNames;
    plan_.tokenFile = args_.tokenFile;
    // A --token shuts out the file's token file as well, but one named by the options stays.
    if (plan_.tokenFile.empty() && !given("--token"))
      plan_.tokenFile = config.tokenFile.value_or("");
    plan_.stateFolder = config.stateFolder.value_or("");
    plan_.logLevel = config.logLevel.value_or("");
    if (!given("--log-level") && config.logLevel)
      common::parseLogLevel(*config.logLevel, plan_.console.logLevel);
    // Comes last, so that quiet from either set of options wins over --log-level and the file's
    // level.
    if (args_.quiet || options_.quiet)
      plan_.console.logLevel = common::LogLevel::Error;
    return tls(config);
  }

  // TLS is one choice: the command line's, whole, else the file's (each
  // whole in itself, as the options and the file's reader require).
  bool tls(const GatewayConfig &config) {
    // One TLS option is enough to pass over all three of the file's keys: --tls-self-signed over a
    // file with tls_cert takes tlsCert from the options too, so the two choices do not mix.
    const bool tlsGiven =
        given("--tls-cert") || given("--tls-key") || given("--tls-self-signed");
    plan_.tlsCert = tlsGiven ? args_.tlsCert : config.tlsCert.value_or("");
    plan_.tlsKey = tlsGiven ? args_.tlsKey : config.tlsKey.value_or("");
    plan_.tlsSelfSigned =
        tlsGiven ? args_.tlsSelfSigned : config.tlsSelfSigned.value_or(false);
    // Refused here because serveCommand's TLS step is compiled out of such a build, and the
    // console would otherwise start without the TLS it was asked for.
    if (!PSP_WITH_TLS && (!plan_.tlsCert.empty() || plan_.tlsSelfSigned))
      return fail(args_.config + ": TLS (tls_cert, tls_key, tls_self_signed): "
                                 "this build has no TLS");
    if (plan_.tlsSelfSigned)
      plan_.tlsFolder = tlsFolder(plan_.stateFolder);
    if (plan_.tlsSelfSigned && plan_.tlsFolder.empty())
      return fail("--tls-self-signed: no state folder to keep them in "
                  "($XDG_STATE_HOME and $HOME are unset, and no state is "
                  "configured)");
    return true;
  }

  // The state folder's tls/: the configuration's, else the user's
  // (XDG_STATE_HOME's or HOME's); "" when there is none.
  static std::string tlsFolder(const std::string &configured) {
    const std::string folder =
        configured.empty() ? common::stateFolder(std::getenv("XDG_STATE_HOME"),
                                                 std::getenv("HOME"))
                           : configured;
    // An empty folder must stay empty: with the suffix it would read as /tls, and the caller would
    // not see that there is none.
    return folder.empty() ? "" : folder + "/tls";
  }

  // The lines: the file's, each as it says, or the one that the command
  // line's options make of the file's one line (or of none).
  bool lines(const GatewayConfig &config) {
    // Only the console's lines are cleared. plan_.lines must come in empty, since line appends to
    // both lists and later steps pair them by index.
    plan_.console.lines.clear();
    if (config.lines.size() > 1) {
      for (const ConfigLine &from : config.lines)
        if (!line(&from) || !cameras(&from))
          return false;
      return namesServed();
    }
    // Null when the file has no [[line]]: line and cameras then work from the options and the
    // capabilities alone.
    const ConfigLine *from =
        config.lines.empty() ? nullptr : config.lines.data();
    return line(from) && cameras(from) && namesServed();
  }

  // Appends one entry to plan_.lines and one to plan_.console.lines before it checks anything, so
  // after a false the plan holds a half-filled line. cameras must follow it, as it writes to the
  // back of both lists.
  bool line(const ConfigLine *from) {
    PlannedLine &out = plan_.lines.emplace_back();
    out.name = from != nullptr ? from->name : "line 1";
    plan_.console.lines.emplace_back().name = out.name;
    out.at = from != nullptr ? from->at : 0;
    const std::string &device =
        args_.device.empty() ? options_.device : args_.device;
    if (args_.virtualDome && !device.empty())
      return fail("--device excludes --virtual");
    out.device = device;
    // --virtual arrives with an empty device and must skip the file's, because "" is what stands
    // for the virtual dome.
    if (from != nullptr && !given("--device") && !given("--virtual"))
      out.device = from->device;
    // The settings are --line's, else the file's [[line]]'s, else the capabilities'; a [[line]]
    // with empty settings falls through to the last.
    std::string settings = options_.line;
    if (from != nullptr && !given("--line"))
      settings = from->settings;
    if (settings.empty())
      settings = caps_.interfaceSettings;
    std::string error;
    if (!parseLineSettings(settings, out.settings, error))
      return fail("the capabilities document's " + error);
    out.connectTimeoutMs = options_.connectTimeoutMs;
    if (from != nullptr && from->connectTimeoutMs &&
        !given("--connect-timeout"))
      out.connectTimeoutMs = *from->connectTimeoutMs;
    return true;
  }

  // The line's cameras: the command line's --address options, else the
  // configuration's, else the bench host's one camera; each named by its
  // id's --name, else as the file names it.
  bool cameras(const ConfigLine *from) {
    // The place of the entry that line has just appended; with the address it makes each camera's
    // id.
    const int index = static_cast<int>(plan_.lines.size()) - 1;
    std::vector<int> addresses = args_.addresses;
    // An address of 0 in the bench host's options means that none was given there. Another value
    // skips the file's cameras and leaves the choice to initialAddress.
    if (addresses.empty() && from != nullptr && options_.address == 0)
      for (const ConfigCamera &camera : from->cameras)
        addresses.push_back(camera.address);
    if (addresses.empty())
      addresses = {initialAddress(options_, caps_)};
    plan_.console.lines.back().addresses = addresses;
    for (const int address : addresses) {
      // A camera that the file knows is copied whole, so choosing it with --address keeps its
      // stream, snapshot and port; one that the file lacks starts with its address alone.
      ConfigCamera camera;
      camera.address = address;
      if (from != nullptr)
        for (const ConfigCamera &known : from->cameras)
          if (known.address == address)
            camera = known;
      const int id = common::cameraId(index, address);
      // Looked up by id, not by address, and after the copy from the file, so that --name wins.
      const auto named = args_.names.find(id);
      if (named != args_.names.end())
        camera.name = named->second;
      if (!camera.name.empty())
        plan_.console.names[id] = camera.name;
      plan_.lines.back().cameras.push_back(camera);
      served_.push_back(id);
    }
    return true;
  }

  // Runs once every line is in, because a named id may belong to the last of them.
  bool namesServed() {
    for (const auto &[id, name] : args_.names)
      if (std::find(served_.begin(), served_.end(), id) == served_.end())
        return fail("--name " + std::to_string(id) + "=" + name +
                    ": no camera " + std::to_string(id) + " is served");
    return true;
  }

#if PSP_WITH_ONVIF
  bool onvif(const GatewayConfig &config) {
    onvifhost::Arguments &onvif = plan_.onvif;
    onvif = args_.onvif;
    const GatewayConfig::Onvif &from = config.onvif;
    // The test asks whether the key is present, not whether it is true, so a false in the file is
    // taken as well.
    if (from.enabled && !given("--onvif"))
      onvif.enabled = *from.enabled;
    // Either user option shuts out the file's list, so a single --onvif-user is not joined by the
    // configuration's users.
    if (from.usersFile && !given("--onvif-users") && !given("--onvif-user"))
      onvif.usersFile = *from.usersFile;
    if (from.discovery && !given("--no-discovery"))
      onvif.discovery = *from.discovery;
    if (from.timeoutMs && !given("--onvif-timeout"))
      onvif.timeoutMs = *from.timeoutMs;
    // Without a configured state folder, onvif.stateFile stays as the options left it.
    if (!plan_.stateFolder.empty() && !given("--state"))
      onvif.stateFile = plan_.stateFolder + "/" + kStateFileName;
    if (from.name && !given("--onvif-name"))
      onvif.name = *from.name;
    return ports();
  }

  // The cameras' own ports, when the configuration gives them: one each,
  // line by line.
  bool ports() {
    std::string ports;
    std::size_t count = 0;
    // Same order as served_, with a comma before each port but the first: 8081 and 8082 give
    // "8081,8082". A port of 0 means none and is not counted.
    for (const PlannedLine &line : plan_.lines)
      for (const ConfigCamera &camera : line.cameras)
        if (camera.onvifPort != 0)
          ports += (count++ == 0 ? "" : ",") + std::to_string(camera.onvifPort);
    // Ports from the options win before the file's are checked for gaps, so an incomplete file
    // does not stop the start then.
    if (count == 0 || !plan_.onvif.ports.empty())
      return true;
    // The joined text names no cameras: with two ports for three cameras, nothing in it would say
    // which one goes without.
    if (count != served_.size())
      return fail(args_.config + ": onvif_port is given for " +
                  std::to_string(count) + " of " +
                  std::to_string(served_.size()) +
                  " cameras: give it for every camera, or for none");
    plan_.onvif.ports = ports;
    return true;
  }
#endif

private:
  const Options &options_;
  const ServeArguments &args_;
  const Capabilities &caps_;
  ServePlan &plan_;
  std::ostream &err_;
  std::vector<int> served_; // every camera's id, line by line
};

} // namespace

int planServe(const Options &options, const Capabilities &caps, ServePlan &plan,
              std::ostream &err) {
  Planner planner(options, caps, plan, err);
  if (options.hasSettings || !options.script.empty()) {
    planner.fail("takes --address, not --settings or --script");
    return kExitUsage;
  }
  GatewayConfig config;
  if (!planner.readConfig(config) || !planner.server(config))
    return kExitUsage;
  if (!planner.lines(config))
    return kExitUsage;
#if PSP_WITH_ONVIF
  if (!planner.onvif(config))
    return kExitUsage;
#else
  // Only an enabled front end is refused; an [onvif] that is absent or switched off passes.
  if (config.onvif.enabled.value_or(false)) {
    planner.fail(options.serve.config +
                 ": [onvif] enabled: this build has no ONVIF front end");
    return kExitUsage;
  }
#endif
  // The token can only be the command line's at this point: serveCommand takes one from the
  // environment or the token file after the plan is made.
  if (const std::string problem =
          console::tokenProblem(plan.console.host, plan.console.token);
      !problem.empty()) {
    planner.fail(problem);
    return kExitUsage;
  }
  // Both lists have the same length and order, as line appends to both. The time depends on each
  // line's final settings, so it is worked out after every override.
  for (std::size_t index = 0; index < plan.lines.size(); ++index)
    plan.console.lines[index].frameTime =
        platform::lineTime(plan.lines[index].settings, kFrameSize);
  return kExitOk;
}

namespace {

void describeCamera(int id, const ConfigCamera &camera, std::ostream &out) {
  out << "  camera " << id;
  if (id != camera.address)
    out << " (address " << camera.address << ")";
  if (!camera.name.empty())
    out << " \"" << camera.name << "\"";
  if (!camera.stream.empty())
    out << ", stream " << camera.stream;
  if (!camera.snapshot.empty())
    out << ", snapshot " << camera.snapshot;
  if (camera.onvifPort != 0)
    out << ", its own ONVIF device on port " << camera.onvifPort;
  out << "\n";
}

} // namespace

void describePlan(const ServePlan &plan, std::ostream &out) {
  const console::ServeOptions &console = plan.console;
  out << "listen " << common::joinHostPort(console.host, console.port) << "\n";
  for (const std::string &host : console::reachableHosts(console.host))
    out << "console at http"
        << (plan.tlsCert.empty() && !plan.tlsSelfSigned ? "" : "s") << "://"
        << common::joinHostPort(host, console.port) << "/\n";
  for (const std::string &name : console.hostNames)
    out << "  also reached as " << name << "\n";
  // The same order of choice as keptToken's. Only the source is printed, not the token, and the
  // token file is neither read nor made here.
  if (!console.token.empty())
    out << "token from the command line\n";
  else if (std::getenv(kTokenVariable) != nullptr)
    out << "token from $" << kTokenVariable << "\n";
  else if (!plan.tokenFile.empty())
    out << "token from " << plan.tokenFile << "\n";
  // The index must be the line's place in the plan, as it is in cameras, for the printed ids to be
  // the ones served.
  for (std::size_t index = 0; index < plan.lines.size(); ++index) {
    const PlannedLine &line = plan.lines[index];
    out << "line \"" << line.name << "\" on "
        << (line.device.empty() ? "the virtual dome" : line.device) << " at "
        << describeLineSettings(line.settings) << "\n";
    for (const ConfigCamera &camera : line.cameras)
      describeCamera(common::cameraId(static_cast<int>(index), camera.address),
                     camera, out);
  }
#if PSP_WITH_ONVIF
  const onvifhost::Arguments &onvif = plan.onvif;
  if (onvif.enabled) {
    out << "ONVIF device";
    if (!onvif.name.empty())
      out << " \"" << onvif.name << "\"";
    out << ", discovery " << (onvif.discovery ? "on" : "off");
    if (!onvif.usersFile.empty())
      out << ", users from " << onvif.usersFile;
    else if (!onvif.user.empty())
      out << ", user " << onvif.user;
    out << "\n";
  } else {
    out << "no ONVIF device\n";
  }
#endif
  if (!plan.stateFolder.empty())
    out << "state in " << plan.stateFolder << "\n";
  if (!plan.tlsCert.empty())
    out << "TLS certificate " << plan.tlsCert << ", key " << plan.tlsKey
        << "\n";
  else if (plan.tlsSelfSigned)
    out << "TLS with a self-signed certificate kept in " << plan.tlsFolder
        << "\n";
  if (!plan.logLevel.empty())
    out << "log level " << plan.logLevel << "\n";
}

} // namespace ptzhost
