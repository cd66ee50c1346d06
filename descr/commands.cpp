// Command translation: what each host request becomes on the wire.
#include "buttons.h"
#include "driver.h"
#include "frame.h"
#include "speed.h"

namespace pelco {
namespace {

// The bit for a signed value's direction: one below zero, another above,
// none for zero.
constexpr std::uint8_t bySign(std::int32_t value, std::uint8_t negative,
                              std::uint8_t positive) noexcept {
  return value < 0 ? negative : (value > 0 ? positive : 0);
}

// Each axis's motion bits are its direction shifted into place.
constexpr unsigned kPanShift = 1;
constexpr unsigned kTiltShift = 3;
static_assert(kPositive << kPanShift == kPanRight &&
                  kNegative << kPanShift == kPanLeft &&
                  kPositive << kTiltShift == kTiltUp &&
                  kNegative << kTiltShift == kTiltDown,
              "directions shift onto the motion bits");

std::int32_t presetCommand(const DriverInstance &instance, std::uint8_t code,
                           std::int32_t preset) noexcept {
  // 256 is accepted and goes out as its low 8 bits, preset 0.
  if (preset < 1 || preset > 256)
    return ZEVDLL_OUT_OF_RANGE;
  emitFrame(instance, 0, code, 0, static_cast<std::uint8_t>(preset & 0xFF));
  return ZEVDLL_OK;
}

// The frames of one button event, in order.
void send(const DriverInstance &instance, const Sends &sends) noexcept {
  for (std::uint8_t i = 0; i < sends.count; ++i) {
    const FrameData &frame = sends.frames[i];
    emitFrame(instance, frame.data1, frame.data2, frame.data3, frame.data4);
  }
}

} // namespace
} // namespace pelco

extern "C" {

ZEVDLL_API std::int32_t ZEVDLL_CALL zevdll_movePtz(DriverInstance *instance,
                                                   std::int32_t pan,
                                                   std::int32_t tilt,
                                                   std::int32_t zoom) noexcept {
  using namespace pelco;
  if (instance == nullptr)
    return ZEVDLL_OUT_OF_RANGE;
  const QuantizedSpeed panSpeed = quantizePanSpeed(pan);
  const QuantizedSpeed tiltSpeed = quantizeTiltSpeed(tilt);
  // A zero request on an axis sets no bit and takes code 0.
  const auto motion = static_cast<std::uint8_t>(
      panSpeed.direction << kPanShift | tiltSpeed.direction << kTiltShift |
      bySign(zoom, kZoomWide, kZoomTele));

  instance->lastPan = panSpeed.matched;
  instance->lastTilt = tiltSpeed.matched;
  instance->lastZoom = zoom;
  emitFrame(*instance, 0, motion, static_cast<std::uint8_t>(panSpeed.code),
            static_cast<std::uint8_t>(tiltSpeed.code));
  return ZEVDLL_OK;
}

ZEVDLL_API std::int32_t ZEVDLL_CALL
zevdll_execute(DriverInstance *instance, std::int32_t command,
               std::int32_t value) noexcept {
  using namespace pelco;
  if (instance == nullptr)
    return ZEVDLL_OUT_OF_RANGE;
  switch (command) {
  case CMD_FOCUS:
    emitFrame(*instance, bySign(value, kFocusFar, kFocusNear), 0, 0, 0);
    instance->lastFocus = value;
    return ZEVDLL_OK;
  case CMD_IRIS:
    emitFrame(*instance, bySign(value, kIrisOpen, kIrisClose), 0, 0, 0);
    instance->lastIris = value;
    return ZEVDLL_OK;
  case CMD_GOTO_PRESET:
    return presetCommand(*instance, kGotoPreset, value);
  case CMD_SET_PRESET:
    return presetCommand(*instance, kSetPreset, value);
  case 32:
  case 33:
  case 104:
    return ZEVDLL_OK; // host commands accepted without effect
  default:
    return ZEVDLL_UNRECOGNISED;
  }
}

ZEVDLL_API void ZEVDLL_CALL zevdll_handleEvent(DriverInstance *instance,
                                               const char *id,
                                               const char *action) noexcept {
  using namespace pelco;
  if (instance == nullptr || id == nullptr || action == nullptr)
    return;
  const Button *button = findButton(id);
  if (button == nullptr)
    return;
  const Sends *sends = sameText(action, "press")     ? &button->press
                       : sameText(action, "release") ? &button->release
                                                     : nullptr;
  if (sends != nullptr)
    send(*instance, *sends);
}

} // extern "C"
