// The driver's own chief header: the instance record and what the parts of
// the driver share. Hosts see only pelco_spectra_p.h.
#ifndef PELCO_SPECTRA_P_DRIVER_H
#define PELCO_SPECTRA_P_DRIVER_H

#include "pelco_spectra_p.h"

#include <cstdint>

// One camera. Plain record, allocated by zevdll_init, freed by
// zevdll_release. Field order is part of the design; keep it.
struct DriverInstance {
  void *hostValueA;          // kept for the host, never read
  void *sendContext;         // first argument of every sendCallback call
  SendCallback sendCallback; // may be null: then nothing is sent
  void *hostValueB;          // kept for the host, never read
  // The last request of each kind, recorded as the instance record has
  // them; no frame and no call depends on them.
  std::int32_t lastPan;   // matched pan speed, hundredths, signed
  std::int32_t lastTilt;  // matched tilt speed, hundredths, signed
  std::int32_t lastZoom;  // last zoom request as given
  std::int32_t lastFocus; // last focus value as given
  std::int32_t lastIris;  // last iris value as given
  std::int32_t address;   // configured address minus 1; low 8 bits go out
};

namespace pelco {

// Command numbers of zevdll_execute, under the names the driver uses.
constexpr std::int32_t CMD_FOCUS = ZEVDLL_CMD_FOCUS;
constexpr std::int32_t CMD_IRIS = ZEVDLL_CMD_IRIS;
constexpr std::int32_t CMD_GOTO_PRESET = ZEVDLL_CMD_GOTO_PRESET;
constexpr std::int32_t CMD_SET_PRESET = ZEVDLL_CMD_SET_PRESET;

// Two's-complement reinterpretation of a 32-bit pattern, without relying on
// implementation-defined narrowing.
constexpr std::int32_t wrapToInt32(std::uint32_t bits) noexcept {
  return bits <= 0x7FFFFFFFu ? static_cast<std::int32_t>(bits)
                             : -static_cast<std::int32_t>(~bits) - 1;
}

} // namespace pelco

#endif
