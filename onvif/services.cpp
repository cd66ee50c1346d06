// The helpers every service uses: tokens, required arguments, backend
// results as faults, the PTZ configuration.
#include "services.h"

#include "tool_rules.h"

#include <charconv>

namespace onvif {

// Turns request arguments into cameras and plain values, passes commands to the backend, and turns
// its answers into faults. tokenOf and cameraOf are inverses over a device's cameras: "Profile"
// and 3 give "Profile_3", which reads back as 3. Arguments go through required first, then a token
// lookup or a number or boolean parser, and bad input leaves as a thrown FaultError. Commands run
// through submit and then check, which ask joins.
std::string tokenOf(std::string_view kind, int camera) {
  return std::string(kind) + '_' + std::to_string(camera);
}

// The length test comes first, so that indexing the '_' stays inside the value and at least one
// character follows it. "VideoSourceConfiguration_1" is no VideoSource token, since a 'C' stands
// where the '_' must be.
int cameraOf(const Invocation &invocation, std::string_view kind,
             std::string_view value) {
  std::int32_t camera = 0;
  if (value.size() <= kind.size() + 1 || value.substr(0, kind.size()) != kind ||
      value[kind.size()] != '_' ||
      !common::parseInt32(value.substr(kind.size() + 1), camera))
    return 0;
  // The number must belong to this device, and the rebuilt token must equal the value, so a
  // spelling such as "Profile_03" does not pass for "Profile_3".
  for (const int known : invocation.device.cameras)
    if (known == camera && tokenOf(kind, camera) == value)
      return camera;
  return 0;
}

// Throws only when the element is absent; a caller must judge empty text itself.
std::string required(xml::Node parent, std::string_view ns,
                     std::string_view name) {
  const xml::Node node = xml::child(parent, ns, name);
  if (node == nullptr)
    throw invalidArgs(std::string(name) + " is missing");
  return xml::trimmedText(node);
}

int profileCamera(const Invocation &invocation, std::string_view ns) {
  const std::string profile = required(invocation.op, ns, "ProfileToken");
  const int camera = cameraOf(invocation, token::kProfile, profile);
  if (camera == 0)
    throw invalidArgVal("NoProfile", "no profile " + profile);
  return camera;
}

// The token is looked up in the imaging namespace, whereas profileCamera takes its namespace from
// the calling service.
int sourceCamera(const Invocation &invocation) {
  const std::string source =
      required(invocation.op, ns::kImaging, "VideoSourceToken");
  const int camera = cameraOf(invocation, token::kVideoSource, source);
  if (camera == 0)
    throw invalidArgVal("NoSource", "no video source " + source);
  return camera;
}

// from_chars takes no leading '+', so one is dropped first: "+0.5" is read as 0.5.
double floatOf(std::string_view text, std::string_view what) {
  std::string_view digits = xml::trim(text);
  if (!digits.empty() && digits[0] == '+')
    digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The parse must use up all of the text, so "0.5x" fails, as does a number out of a double's
  // range such as "1e999".
  if (error != std::errc() || end != digits.data() + digits.size() ||
      digits.empty())
    throw invalidArgs(std::string(what) + " is not a number");
  return value;
}

bool booleanOf(xml::Node node) {
  const std::string value = xml::trimmedText(node);
  if (value == "true" || value == "1")
    return true;
  if (value == "false" || value == "0")
    return false;
  throw invalidArgs(std::string(xml::localName(node)) + " is not a boolean");
}

void check(const Answer &answer) {
  // Builds the fault without throwing it; the throw stands at each call. 503 marks a busy line or
  // a shutdown, 500 the other failures.
  const auto failed = [](std::string reason, int status) {
    return FaultError(
        {FaultCode::Receiver, {"ter:Action"}, std::move(reason), status});
  };
  switch (answer.status) {
  case Status::Done:
    return;
  case Status::LineBusy:
    throw failed("the line is busy; try again", 503);
  case Status::Closing:
    throw failed("the device is shutting down", 503);
  case Status::LineLost:
    throw failed("the serial line failed", 500);
  case Status::UnknownCamera:
    throw failed("no such camera on the line", 500);
  // These four share the general refusal thrown after the switch.
  case Status::Refused:
  case Status::DriverFault:
  case Status::Superseded:
  case Status::Interrupted:
    break;
  }
  throw failed("the driver refused the command", 500);
}

Answer submit(Invocation &invocation, int camera, common::Intent intent,
              std::chrono::milliseconds lease) {
  Request request;
  request.camera = camera;
  request.intent = std::move(intent);
  request.lease = lease;
  request.source = invocation.source;
  return invocation.services.backend.submit(request, invocation.now.steady);
}

void ask(Invocation &invocation, int camera, common::Intent intent,
         std::chrono::milliseconds lease) {
  check(submit(invocation, camera, std::move(intent), lease));
}

// Rounds up, because submit takes a lease of zero as none: 400 microseconds become 1 ms, where
// truncation would leave the drive without an end.
std::chrono::milliseconds lensLease(const Services &services, int camera) {
  return std::chrono::ceil<std::chrono::milliseconds>(
      defaultTimeout(services, camera));
}

// A value set for this camera wins over the option shared by all.
Micros defaultTimeout(const Services &services, int camera) {
  const auto set = services.defaultTimeouts.find(camera);
  return set == services.defaultTimeouts.end() ? services.options.defaultTimeout
                                               : set->second;
}

// The configuration and node tokens carry the same camera number, so cameraOf can lead either back
// to it.
void writePtzConfiguration(xml::Writer &w, std::string_view tag,
                           const Services &services, int camera) {
  w.open(tag, {{"token", tokenOf(token::kPtzConfiguration, camera)}})
      .leaf("tt:Name", "PTZ " + std::to_string(camera))
      .leaf("tt:UseCount", "1")
      .leaf("tt:NodeToken", tokenOf(token::kNode, camera))
      .leaf("tt:DefaultContinuousPanTiltVelocitySpace", space::kPanTiltVelocity)
      .leaf("tt:DefaultContinuousZoomVelocitySpace", space::kZoomVelocity)
      .leaf("tt:DefaultPTZTimeout",
            formatDuration(defaultTimeout(services, camera)))
      .close();
}

// A camera outside the invocation's device matches nothing and leaves the response element empty,
// so callers resolve the token beforehand.
std::string perCamera(const Invocation &invocation, std::string_view response,
                      CameraWriter write, std::string_view tag, int camera) {
  xml::Writer w;
  w.open(response);
  for (const int each : invocation.device.cameras)
    if (camera == 0 || each == camera)
      write(w, tag, invocation.services, each);
  return w.close().str();
}

// A namespace that is not in kServices yields the bare base address, without a path.
std::string serviceAddress(const Invocation &invocation, std::string_view ns) {
  for (const ServiceInfo &service : kServices)
    if (service.ns == ns)
      return invocation.base + std::string(service.path);
  return invocation.base;
}

} // namespace onvif
