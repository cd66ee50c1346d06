// The PTZ service's two halves: motion (ptz_service.cpp) and the presets
// and auxiliary commands (ptz_presets.cpp).
#ifndef PSP_ONVIF_PTZ_SERVICE_H
#define PSP_ONVIF_PTZ_SERVICE_H

#include "services.h"

#include <string>
#include <vector>

namespace onvif {

// One auxiliary command the node lists, and what it does.
struct AuxCommand {
  enum class Kind { Press, Release, Tap, Iris };
  std::string name; // as listed and sent: "AUX1|On", "NORTH", "Iris|Open"
  Kind kind;
  std::string button;         // the button's id, for all but Iris
  std::int32_t direction = 0; // for Iris: -1 open, 0 stop, 1 close
};

// Every toggle button on and off (press and release), every other button
// tapped (press, then release), and the iris, which ONVIF has no
// continuous move for.
std::vector<AuxCommand> auxCommands(const Controls &controls);

std::string getPresets(Invocation &invocation);
std::string setPreset(Invocation &invocation);
std::string gotoPreset(Invocation &invocation);
std::string removePreset(Invocation &invocation);
std::string sendAuxiliaryCommand(Invocation &invocation);

} // namespace onvif

#endif
