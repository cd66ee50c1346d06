// A virtual dome's state as the page draws it. Only the virtual dome can be
// watched: a camera on a real line gives no feedback.
#ifndef PTZCONSOLE_DOME_PICTURE_H
#define PTZCONSOLE_DOME_PICTURE_H

#include "ptzdome.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace console {

struct DomeState {
  int camera = 0;  // configured address
  double pan = 0;  // degrees, 0..360
  double tilt = 0; // degrees, 0 level, negative down
  double zoom = 0; // percent of the range: 0 wide .. 100 tele
  std::array<bool, PTZDOME_AUX_OUTPUTS> aux{};
  bool menu = false;
  bool moving = false;
};

inline DomeState pictureOf(int camera, const ptzdome_state &state) {
  DomeState out;
  out.camera = camera;
  out.pan = state.pan;
  out.tilt = state.tilt;
  out.zoom = state.zoom;
  std::copy(std::begin(state.aux), std::end(state.aux), out.aux.begin());
  out.menu = state.menu_open;
  out.moving = state.pan_rate != 0 || state.tilt_rate != 0 ||
               state.zoom_drive != 0 || state.preset_target >= 0;
  return out;
}

} // namespace console

#endif
