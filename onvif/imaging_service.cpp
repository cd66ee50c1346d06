// The imaging service: the lens's focus, driven continuously, as
// zevdll_execute command 19 takes it (direction only).
#include "services.h"

#include <cmath>

namespace onvif {
namespace {

int focusCamera(const Invocation &invocation) {
  const int camera = sourceCamera(invocation);
  if (!invocation.services.options.controls.focus)
    throw notSupported("NoImagingForSource", "the lens has no focus drive");
  return camera;
}

// Positive speeds focus near, as the driver's positive values do. A lens
// drive has no timeout in ONVIF: it runs for the camera's default timeout.
void focus(Invocation &invocation, int camera, std::int32_t direction) {
  ask(invocation, camera, common::LensIntent{common::Lens::Focus, direction},
      lensLease(invocation.services, camera));
}

std::string move(Invocation &invocation) {
  const int camera = focusCamera(invocation);
  const xml::Node move = xml::child(invocation.op, ns::kImaging, "Focus");
  if (move == nullptr)
    throw invalidArgs("Focus is missing");
  const xml::Node continuous = xml::child(move, ns::kSchema, "Continuous");
  if (continuous == nullptr)
    throw notSupported("", "the lens moves only continuously");
  const double speed =
      floatOf(required(continuous, ns::kSchema, "Speed"), "Speed");
  if (!(std::fabs(speed) <= 1.0))
    throw invalidArgVal("SettingsInvalid", "focus speeds run from -1 to 1");
  focus(invocation, camera, speed > 0 ? 1 : (speed < 0 ? -1 : 0));
  return "<timg:MoveResponse/>";
}

std::string stop(Invocation &invocation) {
  focus(invocation, focusCamera(invocation), 0);
  return "<timg:StopResponse/>";
}

std::string getMoveOptions(Invocation &invocation) {
  const bool focusable = invocation.services.options.controls.focus;
  sourceCamera(invocation);
  xml::Writer w;
  w.open("timg:GetMoveOptionsResponse").open("timg:MoveOptions");
  if (focusable)
    w.open("tt:Continuous")
        .open("tt:Speed")
        .leaf("tt:Min", "-1")
        .leaf("tt:Max", "1")
        .close()
        .close();
  return w.close().close().str();
}

// A focus status must give a position, which the dome never reports: the
// status is left empty rather than made up.
std::string getStatus(Invocation &invocation) {
  sourceCamera(invocation);
  return "<timg:GetStatusResponse><timg:Status/></timg:GetStatusResponse>";
}

// The lens is focused by hand from the client (Move), never by the dome:
// the one setting, and the one option, that can be stated without a report
// from the dome. `settings` is the element holding the focus, `mode` the
// focus mode's.
std::string focusMode(const Invocation &invocation, std::string_view response,
                      std::string_view settings, std::string_view mode) {
  sourceCamera(invocation);
  xml::Writer w;
  w.open(response).open(settings);
  if (invocation.services.options.controls.focus)
    w.open("tt:Focus").leaf(mode, "MANUAL").close();
  return w.close().close().str();
}

std::string getImagingSettings(Invocation &invocation) {
  return focusMode(invocation, "timg:GetImagingSettingsResponse",
                   "timg:ImagingSettings", "tt:AutoFocusMode");
}

std::string getOptions(Invocation &invocation) {
  return focusMode(invocation, "timg:GetOptionsResponse", "timg:ImagingOptions",
                   "tt:AutoFocusModes");
}

} // namespace

const std::vector<Operation> &imagingOperations() {
  static const std::vector<Operation> operations{
      {"GetServiceCapabilities", getServiceCapabilities, true},
      {"Move", move, false},
      {"Stop", stop, false},
      {"GetMoveOptions", getMoveOptions, false},
      {"GetStatus", getStatus, false},
      {"GetImagingSettings", getImagingSettings, false},
      {"GetOptions", getOptions, false}};
  return operations;
}

} // namespace onvif
