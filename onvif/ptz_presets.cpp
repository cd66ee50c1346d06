// Presets and auxiliary commands. Preset tokens are the dome's preset
// numbers as text; their names live in the state file, saved before the
// dome is told to store the position, so that a name that cannot be kept
// leaves the dome's stored position as it was.
#include "ptz_service.h"

#include "display_text.h"
#include "tool_rules.h"

namespace onvif {
namespace {

// A preset token in the document's range, or ter:NoToken.
int presetOf(const Invocation &invocation, const std::string &token) {
  const Controls &controls = invocation.services.options.controls;
  std::int32_t number = 0;
  if (!common::parseInt32(token, number) || number < controls.presetMin ||
      number > controls.presetMax || std::to_string(number) != token)
    throw invalidArgVal("NoToken", "no preset " + token);
  return number;
}

// The preset kept (or forgotten), saved; the front end's copy changes only
// once the file has.
void commit(Invocation &invocation, int camera, int number, bool stored,
            const std::optional<std::string> &name) {
  std::string error;
  if (!keepPreset(invocation.services.stateFile, invocation.services.state,
                  camera, number, stored, name, error))
    throw FaultError({FaultCode::Receiver,
                      {"ter:Action"},
                      "the preset names could not be saved: " + error,
                      500});
}

// At most a tt:Name's 64 characters (UTF-8, as the parser gives it), and
// only ordinary ones: a client lists the names one a line.
std::string nameOf(xml::Node node) {
  std::string name = xml::text(node);
  if (const std::string problem =
          common::nameProblem(name, common::kMaxNameCharacters);
      !problem.empty())
    throw invalidArgVal("InvalidPresetName", "the preset name " + problem);
  return name;
}

int lowestFree(const Invocation &invocation, int camera) {
  const Controls &controls = invocation.services.options.controls;
  const auto found = invocation.services.state.presets.find(camera);
  for (int n = controls.presetMin; n <= controls.presetMax; ++n)
    if (found == invocation.services.state.presets.end() ||
        found->second.count(n) == 0)
      return n;
  throw actionFailed("TooManyPresets", "every preset number is in use");
}

} // namespace

std::string getPresets(Invocation &invocation) {
  const int camera = profileCamera(invocation, ns::kPtz);
  xml::Writer w;
  w.open("tptz:GetPresetsResponse");
  const auto found = invocation.services.state.presets.find(camera);
  if (found != invocation.services.state.presets.end())
    for (const auto &[number, name] : found->second) {
      const std::string token = std::to_string(number);
      // Clients key presets by name: an unnamed one goes by its number.
      w.open("tptz:Preset", {{"token", token}})
          .leaf("tt:Name", name.empty() ? token : name)
          .close();
    }
  return w.close().str();
}

// PresetToken and PresetName are looked up by name, so either order works.
std::string setPreset(Invocation &invocation) {
  const int camera = profileCamera(invocation, ns::kPtz);
  const xml::Node tokenNode =
      xml::child(invocation.op, ns::kPtz, "PresetToken");
  const xml::Node nameNode = xml::child(invocation.op, ns::kPtz, "PresetName");
  const int number = tokenNode != nullptr
                         ? presetOf(invocation, xml::trimmedText(tokenNode))
                         : lowestFree(invocation, camera);
  const std::optional<std::string> name =
      nameNode != nullptr ? std::optional<std::string>(nameOf(nameNode))
                          : std::nullopt;
  if (invocation.services.backend.motion(camera).moving())
    throw actionFailed("MovingPTZ", "a preset cannot be stored while moving");
  const State before = invocation.services.state;
  commit(invocation, camera, number, true, name);
  const Answer stored =
      submit(invocation, camera, common::PresetIntent{true, number});
  if (stored.status != Status::Done) {
    // The dome kept its old position: so do the names, if they can.
    std::string ignored;
    if (invocation.services.stateFile.save(before, ignored))
      invocation.services.state = before;
    check(stored);
  }
  xml::Writer w;
  return w.open("tptz:SetPresetResponse")
      .leaf("tptz:PresetToken", std::to_string(number))
      .close()
      .str();
}

// Any preset number in range is gone to: the dome may hold presets stored
// from elsewhere (a keyboard, the console), which it cannot list.
std::string gotoPreset(Invocation &invocation) {
  const int camera = profileCamera(invocation, ns::kPtz);
  const int number =
      presetOf(invocation, required(invocation.op, ns::kPtz, "PresetToken"));
  ask(invocation, camera, common::PresetIntent{false, number});
  return "<tptz:GotoPresetResponse/>";
}

// Forgets the preset here only: the protocol has no frame that clears a
// preset on the dome.
std::string removePreset(Invocation &invocation) {
  const int camera = profileCamera(invocation, ns::kPtz);
  const std::string token = required(invocation.op, ns::kPtz, "PresetToken");
  const int number = presetOf(invocation, token);
  const auto found = invocation.services.state.presets.find(camera);
  if (found == invocation.services.state.presets.end() ||
      found->second.count(number) == 0)
    throw invalidArgVal("NoToken", "no preset " + token);
  commit(invocation, camera, number, false, std::nullopt);
  return "<tptz:RemovePresetResponse/>";
}

std::vector<AuxCommand> auxCommands(const Controls &controls) {
  using Kind = AuxCommand::Kind;
  std::vector<AuxCommand> out;
  for (const Button &button : controls.buttons) {
    if (button.toggle) {
      out.push_back({button.id + "|On", Kind::Press, button.id});
      out.push_back({button.id + "|Off", Kind::Release, button.id});
    } else {
      out.push_back({button.id, Kind::Tap, button.id});
    }
  }
  if (controls.iris) {
    out.push_back({"Iris|Open", Kind::Iris, "", -1});
    out.push_back({"Iris|Close", Kind::Iris, "", 1});
    out.push_back({"Iris|Stop", Kind::Iris, "", 0});
  }
  return out;
}

namespace {

// A key's press and release come as a pair, and an output stays as set:
// neither has a lease. An iris drive has no timeout in ONVIF: it runs for
// the camera's default timeout.
void run(Invocation &invocation, int camera, const AuxCommand &command) {
  switch (command.kind) {
  case AuxCommand::Kind::Press:
  case AuxCommand::Kind::Release:
    return ask(invocation, camera,
               common::ButtonIntent{command.button,
                                    command.kind == AuxCommand::Kind::Press});
  case AuxCommand::Kind::Tap:
    ask(invocation, camera, common::ButtonIntent{command.button, true});
    ask(invocation, camera, common::ButtonIntent{command.button, false});
    break;
  case AuxCommand::Kind::Iris:
    ask(invocation, camera,
        common::LensIntent{common::Lens::Iris, command.direction},
        lensLease(invocation.services, camera));
    break;
  }
}

} // namespace

std::string sendAuxiliaryCommand(Invocation &invocation) {
  const int camera = profileCamera(invocation, ns::kPtz);
  const std::string data = required(invocation.op, ns::kPtz, "AuxiliaryData");
  for (const AuxCommand &command :
       auxCommands(invocation.services.options.controls))
    if (command.name == data) {
      run(invocation, camera, command);
      xml::Writer w;
      return w.open("tptz:SendAuxiliaryCommandResponse")
          .leaf("tptz:AuxiliaryResponse", data)
          .close()
          .str();
    }
  throw invalidArgVal("AuxiliaryDataNotSupported",
                      "the node does not list " + data);
}

} // namespace onvif
