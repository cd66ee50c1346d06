// Driver instances per camera and the frames their calls send.
#include "cameras.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace hostcore {
namespace {

// A send that is not a frame is not sent: it returns 0, nothing taken.
std::int32_t ZEVDLL_CALL capture(void *context, const std::uint8_t *bytes,
                                 std::int32_t count) {
  // The context is the Camera that make gave to init.
  auto &camera = *static_cast<Camera *>(context);
  if (bytes == nullptr || count != static_cast<std::int32_t>(kFrameSize)) {
    // Keeps the first fault of a call, as later ones may just follow from it.
    if (camera.fault.empty())
      camera.fault = "the driver sent " +
                     (bytes == nullptr ? std::string("no bytes")
                                       : std::to_string(count) + " bytes") +
                     ", not a frame of " + std::to_string(kFrameSize);
    return 0;
  }
  Frame frame{};
  std::copy(bytes, bytes + kFrameSize, frame.begin());
  // One driver call may send several frames; they gather here in order until taken collects them.
  camera.captured.push_back(frame);
  return count;
}

// Moves the frames and fault out and leaves the camera empty, so nothing from this call shows up
// in the next one's output.
DriverOutput taken(Camera &camera, std::int32_t result) {
  DriverOutput call{result, std::exchange(camera.captured, {}),
                    std::exchange(camera.fault, {})};
  // One bad send discards the valid frames of the same call too, so a caller never gets part of a
  // sequence. The driver's result is kept.
  if (!call.fault.empty())
    call.frames.clear();
  return call;
}

} // namespace

std::string addressSettings(int address) {
  return "<parameter name='address'>" + std::to_string(address) +
         "</parameter>";
}

// The instances hold pointers to their Camera objects, so they are released here, before the
// member cameras_ is destroyed and frees those objects.
Cameras::~Cameras() {
  for (const auto &camera : cameras_)
    api_.release(camera->instance);
}

// Address 0 marks a camera known just by its settings text. On failure error is filled, null is
// returned and nothing is added to the list.
Camera *Cameras::make(int address, const std::string &settings,
                      std::string &error) {
  auto camera = std::make_unique<Camera>();
  camera->address = address;
  camera->instance =
      api_.init(camera.get(), nullptr, settings.c_str(), capture, nullptr);
  if (camera->instance == nullptr) {
    error = "the driver could not create an instance for " +
            (address != 0 ? "address " + std::to_string(address)
                          : "the settings '" + settings + "'");
    return nullptr;
  }
  // Recorded in advance by asking the driver for a stop; capture only stores the frames, so
  // nothing is transmitted here. It stays empty if that call had a fault.
  camera->allStop = move(*camera, 0, 0, 0).frames;
  cameras_.push_back(std::move(camera));
  // Growing the vector moves the owning pointers, not the cameras, so this pointer and the
  // driver's context stay valid.
  return cameras_.back().get();
}

std::vector<Frame> Cameras::allStops() const {
  std::vector<Frame> stops;
  for (const auto &camera : cameras_)
    stops.insert(stops.end(), camera->allStop.begin(), camera->allStop.end());
  return stops;
}

// Adding a known address again returns the existing camera and leaves error untouched.
Camera *Cameras::add(int address, std::string &error) {
  if (Camera *known = find(address))
    return known;
  return make(address, addressSettings(address), error);
}

Camera *Cameras::addSettings(const std::string &settings, std::string &error) {
  return make(0, settings, error);
}

Camera *Cameras::find(int address) const {
  // Address 0 is shared by the cameras made from settings, so it matches none of them.
  for (const auto &camera : cameras_)
    if (address != 0 && camera->address == address)
      return camera.get();
  return nullptr;
}

DriverOutput Cameras::move(Camera &camera, std::int32_t pan, std::int32_t tilt,
                           std::int32_t zoom) const {
  // The driver call is an argument, so it has finished, and its frames are captured, before taken
  // runs.
  return taken(camera, api_.movePtz(camera.instance, pan, tilt, zoom));
}

DriverOutput Cameras::execute(Camera &camera, std::int32_t command,
                              std::int32_t value) const {
  return taken(camera, api_.execute(camera.instance, command, value));
}

// The result is ZEVDLL_OK even for an id the driver ignores; an empty frame list is the sign of
// that.
DriverOutput Cameras::event(Camera &camera, const std::string &id,
                            const std::string &action) const {
  api_.handleEvent(camera.instance, id.c_str(), action.c_str());
  return taken(camera, ZEVDLL_OK);
}

namespace {

std::int32_t lensCommand(common::Lens lens) {
  return lens == common::Lens::Focus ? ZEVDLL_CMD_FOCUS : ZEVDLL_CMD_IRIS;
}

Effect driveEffect(std::int32_t drive) {
  return drive != 0 ? Effect::Starts : Effect::Ends;
}

} // namespace

DriverOutput Cameras::call(Camera &camera, const common::Intent &intent) const {
  using namespace common;
  // The local variable move hides the member function, hence this-> in the call.
  if (const auto *move = std::get_if<MoveIntent>(&intent))
    return this->move(camera, move->axes.pan, move->axes.tilt, move->axes.zoom);
  if (std::holds_alternative<StopIntent>(intent))
    return this->move(camera, 0, 0, 0);
  if (const auto *lens = std::get_if<LensIntent>(&intent))
    return execute(camera, lensCommand(lens->lens), lens->drive);
  if (const auto *preset = std::get_if<PresetIntent>(&intent))
    return execute(
        camera, preset->store ? ZEVDLL_CMD_SET_PRESET : ZEVDLL_CMD_GOTO_PRESET,
        preset->number);
  if (const auto *command = std::get_if<CommandIntent>(&intent))
    return execute(camera, command->command, command->value);
  if (const auto *button = std::get_if<ButtonIntent>(&intent))
    return event(camera, button->id, button->press ? "press" : "release");
  // A raw frame bypasses the driver and is handed back as it is, whichever camera was given.
  if (const auto *frame = std::get_if<FrameIntent>(&intent))
    return {ZEVDLL_OK, {frame->bytes}, {}};
  return {ZEVDLL_UNRECOGNISED, {}, {}}; // a toggle not yet read
}

// Judged from the intent alone, without the driver's result.
Effect effectOf(const common::Intent &intent) {
  using namespace common;
  if (const auto *move = std::get_if<MoveIntent>(&intent))
    return move->axes.moving() ? Effect::Starts : Effect::Ends;
  if (std::holds_alternative<StopIntent>(intent))
    return Effect::Ends;
  if (const auto *lens = std::get_if<LensIntent>(&intent))
    return driveEffect(lens->drive);
  // A raw focus or iris command counts like a lens intent: value 1 or -1 starts motion, 0 ends it.
  if (const auto *command = std::get_if<CommandIntent>(&intent))
    return command->command == ZEVDLL_CMD_FOCUS ||
                   command->command == ZEVDLL_CMD_IRIS
               ? driveEffect(command->value)
               : Effect::Keeps;
  if (const auto *frame = std::get_if<FrameIntent>(&intent))
    return rawEffectOf(frame->bytes.data());
  // Presets and buttons, among others, end up here.
  return Effect::Keeps;
}

const char *resultMeaning(std::int32_t result) {
  switch (result) {
  case ZEVDLL_OK:
    return "done";
  case ZEVDLL_UNRECOGNISED:
    return "command not recognised";
  case ZEVDLL_OUT_OF_RANGE:
    return "value out of range";
  default:
    return "unknown result";
  }
}

} // namespace hostcore
