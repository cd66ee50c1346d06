// Command translation: what each host request becomes on the wire.
#include "driver.h"
#include "frame.h"
#include "speed.h"

#include <cstring>

namespace pelco {
namespace {

constexpr std::uint8_t kMenuPreset = 95; // go to 95 opens the camera menu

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

// A keypad action: one frame immediately followed by the all-stop frame.
void pulseThenStop(const DriverInstance &instance, std::uint8_t data1,
                   std::uint8_t data2, std::uint8_t data3,
                   std::uint8_t data4) noexcept {
  emitFrame(instance, data1, data2, data3, data4);
  emitFrame(instance, 0, 0, 0, 0);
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
  static constexpr const char *kAuxIds[] = {"AUX1", "AUX2", "AUX3", "AUX4"};
  for (std::uint8_t n = 1; n <= 4; ++n) {
    if (std::strcmp(id, kAuxIds[n - 1]) != 0)
      continue;
    // No button state: every press sets, every release clears.
    if (std::strcmp(action, "press") == 0)
      emitFrame(*instance, 0, kSetAux, 0, n);
    else if (std::strcmp(action, "release") == 0)
      emitFrame(*instance, 0, kClearAux, 0, n);
    return;
  }
  // The menu keypad acts on press only.
  if (std::strcmp(action, "press") != 0)
    return;
  if (std::strcmp(id, "OPEN_MENU") == 0) {
    emitFrame(*instance, 0, kGotoPreset, 0, kMenuPreset);
    emitFrame(*instance, 0, kSetPreset, 0, kMenuPreset);
  } else if (std::strcmp(id, "CLOSE_MENU") == 0) {
    pulseThenStop(*instance, kIrisOpen, 0, 0, 0);
  } else if (std::strcmp(id, "NORTH") == 0) {
    pulseThenStop(*instance, 0, kTiltUp, 0, 1);
  } else if (std::strcmp(id, "SOUTH") == 0) {
    pulseThenStop(*instance, 0, kTiltDown, 0, 1);
  } else if (std::strcmp(id, "WEST") == 0) {
    pulseThenStop(*instance, 0, kPanLeft, 1, 0);
  } else if (std::strcmp(id, "EAST") == 0) {
    pulseThenStop(*instance, 0, kPanRight, 1, 0);
  }
}

} // extern "C"
