// The PTZ service: the node and configuration of each camera, continuous
// moves with their timeouts, stops and the move status.
#include "ptz_service.h"

#include "xml_writer.h"

#include <cmath>

namespace onvif {
namespace {

// The bounds are taken as text because the same element shape carries both velocities and
// durations.
void writeRange(xml::Writer &w, std::string_view tag, std::string_view min,
                std::string_view max) {
  w.open(tag).leaf("tt:Min", min).leaf("tt:Max", max).close();
}

// Used for the node and for the configuration options, so the two cannot disagree about the spaces
// offered.
void writeSpaces(xml::Writer &w, std::string_view tag) {
  w.open(tag)
      .open("tt:ContinuousPanTiltVelocitySpace")
      .leaf("tt:URI", space::kPanTiltVelocity);
  writeRange(w, "tt:XRange", "-1", "1");
  writeRange(w, "tt:YRange", "-1", "1");
  w.close()
      .open("tt:ContinuousZoomVelocitySpace")
      .leaf("tt:URI", space::kZoomVelocity);
  // Zoom has a single axis, hence no YRange. The full range is accepted, though zoomUnits keeps
  // only the sign: 0.2 and 1 zoom alike.
  writeRange(w, "tt:XRange", "-1", "1");
  w.close().close();
}

void writeNode(xml::Writer &w, std::string_view tag, const Services &services,
               int camera) {
  const Controls &controls = services.options.controls;
  w.open(tag, {{"token", tokenOf(token::kNode, camera)},
               {"FixedHomePosition", "false"},
               {"GeoMove", "false"}})
      .leaf("tt:Name", "Dome " + std::to_string(camera));
  writeSpaces(w, "tt:SupportedPTZSpaces");
  // The preset range includes both ends, hence the added one: presets 1 to 32 make 32. This is
  // also how many numbers setPreset can hand out before it reports that all are in use.
  w.leaf("tt:MaximumNumberOfPresets",
         std::to_string(controls.presetMax - controls.presetMin + 1))
      .leaf("tt:HomeSupported", "false");
  // sendAuxiliaryCommand matches requests against this same list, so a command is accepted exactly
  // when it is advertised here.
  for (const AuxCommand &command : auxCommands(controls))
    w.leaf("tt:AuxiliaryCommands", command.name);
  w.close();
}

std::string getNodes(Invocation &invocation) {
  return perCamera(invocation, "tptz:GetNodesResponse", writeNode,
                   "tptz:PTZNode");
}

std::string getNode(Invocation &invocation) {
  const std::string node = required(invocation.op, ns::kPtz, "NodeToken");
  // The lookup gives 0 when the token names none of the nodes, which becomes the fault below.
  const int camera = cameraOf(invocation, token::kNode, node);
  if (camera == 0)
    throw invalidArgVal("NoEntity", "no PTZ node " + node);
  return perCamera(invocation, "tptz:GetNodeResponse", writeNode,
                   "tptz:PTZNode", camera);
}

// Takes the token's text instead of reading it from the request, because the operations carry it
// differently: as PTZConfigurationToken, as ConfigurationToken, or as the token attribute of a
// whole configuration. Throws ter:NoConfig when nothing matches, so callers can use the result
// unchecked.
int configurationCamera(const Invocation &invocation, std::string_view value) {
  const int camera = cameraOf(invocation, token::kPtzConfiguration, value);
  if (camera == 0)
    throw invalidArgVal("NoConfig",
                        "no PTZ configuration " + std::string(value));
  return camera;
}

std::string getConfigurations(Invocation &invocation) {
  return perCamera(invocation, "tptz:GetConfigurationsResponse",
                   writePtzConfiguration, "tptz:PTZConfiguration");
}

std::string getConfiguration(Invocation &invocation) {
  const int camera = configurationCamera(
      invocation, required(invocation.op, ns::kPtz, "PTZConfigurationToken"));
  return perCamera(invocation, "tptz:GetConfigurationResponse",
                   writePtzConfiguration, "tptz:PTZConfiguration", camera);
}

// A profile has only its own PTZ configuration to choose from.
std::string getCompatibleConfigurations(Invocation &invocation) {
  return perCamera(invocation, "tptz:GetCompatibleConfigurationsResponse",
                   writePtzConfiguration, "tptz:PTZConfiguration",
                   profileCamera(invocation, ns::kPtz));
}

std::string getConfigurationOptions(Invocation &invocation) {
  // The camera is not needed, as the options are the same for each; the call only refuses an
  // unknown token.
  configurationCamera(invocation,
                      required(invocation.op, ns::kPtz, "ConfigurationToken"));
  const Options &options = invocation.services.options;
  xml::Writer w;
  w.open("tptz:GetConfigurationOptionsResponse")
      .open("tptz:PTZConfigurationOptions");
  writeSpaces(w, "tt:Spaces");
  // These are the limits timeoutOf enforces, both ends included.
  writeRange(w, "tt:PTZTimeout", formatDuration(options.minTimeout),
             formatDuration(options.maxTimeout));
  return w.close().close().str();
}

// A Timeout or DefaultPTZTimeout; nullopt when it is outside the range.
std::optional<Micros> timeoutOf(const Services &services, xml::Node node) {
  // The two failures are kept apart: text that is no duration throws here, while one out of range
  // is returned as nullopt, because ContinuousMove and SetConfiguration answer that with different
  // faults.
  Micros timeout{};
  if (!parseDuration(xml::trimmedText(node), timeout))
    throw invalidArgs(std::string(xml::localName(node)) +
                      " is not an xs:duration");
  if (timeout < services.options.minTimeout ||
      timeout > services.options.maxTimeout)
    return std::nullopt;
  return timeout;
}

// Only the default timeout can change; the node and spaces are the dome's.
std::string setConfiguration(Invocation &invocation) {
  const xml::Node config =
      xml::child(invocation.op, ns::kPtz, "PTZConfiguration");
  if (config == nullptr)
    throw invalidArgs("PTZConfiguration is missing");
  // A missing token attribute is looked up as empty text, so it takes the same path as an unknown
  // token.
  const int camera = configurationCamera(
      invocation, xml::trim(xml::attribute(config, "token").value_or("")));
  // An element left out passes, and so does one repeating the present value. A client can
  // therefore send back the configuration it was given with only the timeout altered.
  const auto fixed = [&](std::string_view name, const std::string &value) {
    const xml::Node node = xml::child(config, ns::kSchema, name);
    if (node != nullptr && xml::trimmedText(node) != value)
      throw invalidArgVal("ConfigModify", std::string(name) + " is fixed");
  };
  // The fixed elements are checked before the timeout is stored, so a refused request changes
  // nothing.
  fixed("NodeToken", tokenOf(token::kNode, camera));
  fixed("DefaultContinuousPanTiltVelocitySpace",
        std::string(space::kPanTiltVelocity));
  fixed("DefaultContinuousZoomVelocitySpace",
        std::string(space::kZoomVelocity));
  if (const xml::Node node =
          xml::child(config, ns::kSchema, "DefaultPTZTimeout")) {
    // Without this element the stored default stays as it is; the request still succeeds.
    const std::optional<Micros> timeout = timeoutOf(invocation.services, node);
    if (!timeout)
      throw invalidArgVal("ConfigModify",
                          "DefaultPTZTimeout is outside the timeout range");
    // Kept by camera number, so the change does not touch the other cameras' defaults.
    invocation.services.defaultTimeouts[camera] = *timeout;
  }
  return "<tptz:SetConfigurationResponse/>";
}

// An xs:float attribute within -1..1.
double velocityOf(xml::Node node, std::string_view name) {
  const std::optional<std::string> text = xml::attribute(node, name);
  if (!text)
    throw invalidArgs(std::string(xml::localName(node)) + " has no " +
                      std::string(name));
  const double value = floatOf(*text, name);
  // Written as a negated comparison so that NaN is refused too: a comparison with NaN is false,
  // and a plain "greater than 1" test would let it through to the unit conversion.
  if (!(std::fabs(value) <= 1.0))
    throw invalidArgVal("InvalidVelocity", "velocities run from -1 to 1");
  return value;
}

// The space attribute is optional; when absent, the generic space is assumed. Inside this function
// the parameter hides the namespace of the same name.
void checkSpace(xml::Node node, std::string_view space) {
  const std::optional<std::string> given = xml::attribute(node, "space");
  if (given && xml::trim(*given) != space)
    throw invalidArgVal("SpaceNotSupported",
                        "only the generic velocity spaces");
}

// Sends the camera's whole motion, the axes named to run for `timeout`:
// the all-stop when nothing moves.
void send(Invocation &invocation, int camera, Axes axes, Named named,
          Micros timeout) {
  // `axes` is the motion of all axes, not a change to it, so this holds only when nothing at all
  // is to run. The all-stop carries no lease, and the timeout is then unused.
  if (!axes.moving())
    return ask(invocation, camera, common::StopIntent{});
  // The timeout, rounded up to whole milliseconds, is the lease of the
  // axes named.
  ask(invocation, camera, common::MoveIntent{axes, named},
      std::chrono::ceil<std::chrono::milliseconds>(timeout));
}

std::string continuousMove(Invocation &invocation) {
  const int camera = profileCamera(invocation, ns::kPtz);
  const xml::Node velocity = xml::child(invocation.op, ns::kPtz, "Velocity");
  if (velocity == nullptr)
    throw invalidArgs("Velocity is missing");
  // Starts from the motion now running, so an axis the request leaves out keeps its speed. With
  // pan at 20 units, a request holding only Zoom 0.5 sends pan 20 and zoom 1, with zoom alone
  // named.
  Axes axes = invocation.services.backend.motion(camera);
  // Records which groups the request mentioned, which the speeds cannot show: a PanTilt of 0, 0
  // during a zoom is still named, though its speeds are zero.
  Named named;
  if (const xml::Node panTilt = xml::child(velocity, ns::kSchema, "PanTilt")) {
    checkSpace(panTilt, space::kPanTiltVelocity);
    axes.pan = panUnits(velocityOf(panTilt, "x"));
    axes.tilt = tiltUnits(velocityOf(panTilt, "y"));
    named.panTilt = true;
  }
  if (const xml::Node zoom = xml::child(velocity, ns::kSchema, "Zoom")) {
    checkSpace(zoom, space::kZoomVelocity);
    axes.zoom = zoomUnits(velocityOf(zoom, "x"));
    named.zoom = true;
  }
  // The camera's default applies unless the request gives a Timeout of its own.
  Micros timeout = defaultTimeout(invocation.services, camera);
  if (const xml::Node node = xml::child(invocation.op, ns::kPtz, "Timeout")) {
    // Nothing has been sent yet at this point, so a bad timeout leaves the camera moving, or
    // resting, as it was.
    const std::optional<Micros> given = timeoutOf(invocation.services, node);
    if (!given)
      throw invalidArgVal("TimeoutNotSupported",
                          "the timeout is outside the range the options give");
    timeout = *given;
  }
  send(invocation, camera, axes, named, timeout);
  return "<tptz:ContinuousMoveResponse/>";
}

// A missing flag counts as true, so a bare Stop halts pan, tilt and zoom together.
bool stopFlag(const Invocation &invocation, std::string_view name) {
  const xml::Node node = xml::child(invocation.op, ns::kPtz, name);
  return node == nullptr || booleanOf(node);
}

std::string stop(Invocation &invocation) {
  const int camera = profileCamera(invocation, ns::kPtz);
  const bool panTilt = stopFlag(invocation, "PanTilt");
  const bool zoom = stopFlag(invocation, "Zoom");
  // With both flags explicitly false there is nothing to stop, and the request succeeds without
  // sending anything.
  if (!panTilt && !zoom)
    return "<tptz:StopResponse/>";
  // Only the axes asked for are zeroed. With pan at 20 and zoom at 1, a Stop whose Zoom is false
  // leaves pan 0 and zoom 1, which goes out as a move; a bare Stop leaves all at zero, which goes
  // out as the all-stop.
  Axes axes = invocation.services.backend.motion(camera);
  if (panTilt)
    axes.pan = axes.tilt = 0;
  if (zoom)
    axes.zoom = 0;
  // What is still moving keeps its deadline.
  send(invocation, camera, axes, {panTilt, zoom},
       defaultTimeout(invocation.services, camera));
  return "<tptz:StopResponse/>";
}

const char *moveStatus(bool moving) { return moving ? "MOVING" : "IDLE"; }

// From what was sent: the dome reports nothing back, so there is no
// Position either.
std::string getStatus(Invocation &invocation) {
  // Pan and tilt share one status, so either of them running reports MOVING for the pair.
  const Axes axes =
      invocation.services.backend.motion(profileCamera(invocation, ns::kPtz));
  xml::Writer w;
  return w.open("tptz:GetStatusResponse")
      .open("tptz:PTZStatus")
      .open("tt:MoveStatus")
      .leaf("tt:PanTilt", moveStatus(axes.panTiltMoving()))
      .leaf("tt:Zoom", moveStatus(axes.zoomMoving()))
      .close()
      .leaf("tt:UtcTime", formatDateTime(invocation.now.utc))
      .close()
      .close()
      .str();
}

} // namespace

// The preset and auxiliary handlers are defined with the presets, outside the unnamed namespace,
// so that this table can reach them. Handlers such as stop and getStatus stay inside it, since the
// imaging service has its own of the same names.
const std::vector<Operation> &ptzOperations() {
  static const std::vector<Operation> operations{
      {"GetServiceCapabilities", getServiceCapabilities, true},
      {"GetNodes", getNodes, false},
      {"GetNode", getNode, false},
      {"GetConfigurations", getConfigurations, false},
      {"GetConfiguration", getConfiguration, false},
      {"GetConfigurationOptions", getConfigurationOptions, false},
      {"GetCompatibleConfigurations", getCompatibleConfigurations, false},
      {"SetConfiguration", setConfiguration, false},
      {"ContinuousMove", continuousMove, false},
      {"Stop", stop, false},
      {"GetStatus", getStatus, false},
      {"GetPresets", getPresets, false},
      {"SetPreset", setPreset, false},
      {"GotoPreset", gotoPreset, false},
      {"RemovePreset", removePreset, false},
      {"SendAuxiliaryCommand", sendAuxiliaryCommand, false}};
  return operations;
}

} // namespace onvif
