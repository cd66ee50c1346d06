// A continuous move as every front end asks for it: the speeds of its
// axes, in the driver's host units, and which of them a request names
// (pan and tilt together, as both the page and ONVIF clients send them,
// and zoom). An axis a request leaves out keeps its motion and its lease.
#ifndef PSP_COMMON_AXES_H
#define PSP_COMMON_AXES_H

#include <cstdint>

namespace common {

struct Axes {
  std::int32_t pan = 0;
  std::int32_t tilt = 0;
  std::int32_t zoom = 0;
  bool panTiltMoving() const { return pan != 0 || tilt != 0; }
  bool zoomMoving() const { return zoom != 0; }
  bool moving() const { return panTiltMoving() || zoomMoving(); }
};

struct Named {
  bool panTilt = false;
  bool zoom = false;
};

} // namespace common

#endif
