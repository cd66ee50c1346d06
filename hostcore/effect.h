// What a request leaves its camera doing: the one word the host's safety
// rules (the bench session's closing stops, the console's leases and line
// order) read.
#ifndef PSP_HOSTCORE_EFFECT_H
#define PSP_HOSTCORE_EFFECT_H

namespace hostcore {

enum class Effect {
  Starts, // motion, which the camera is owed the all-stop for
  Ends,   // the all-stop: nothing is owed any more
  Keeps,  // presets, outputs: whatever was so stays so
};

} // namespace hostcore

#endif
