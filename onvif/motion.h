// Continuous motion per camera: the generic velocity spaces mapped onto the
// driver's host units, what each camera was last sent, and when each of
// its axes (pan and tilt together, as a client sends them, and zoom) must
// stop. Time is passed in; the host polls the next deadline.
#ifndef PSP_ONVIF_MOTION_H
#define PSP_ONVIF_MOTION_H

#include "xs_time.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace onvif {

// -1..1 onto -top..top host units, linearly, top being the speed table's
// last entry; zoom keeps only its direction, which is all the driver reads.
std::int32_t panUnits(double x);
std::int32_t tiltUnits(double y);
std::int32_t zoomUnits(double x);

struct Axes {
  std::int32_t pan = 0;
  std::int32_t tilt = 0;
  std::int32_t zoom = 0;
  bool panTiltMoving() const { return pan != 0 || tilt != 0; }
  bool zoomMoving() const { return zoom != 0; }
  bool moving() const { return panTiltMoving() || zoomMoving(); }
};

// The axes a request names: the ones it leaves out keep their motion and
// their deadline.
struct Named {
  bool panTilt = false;
  bool zoom = false;
};

// A camera whose axes' deadlines passed, with what it is still to move.
struct Expired {
  int camera = 0;
  Axes left;
};

class Motion {
public:
  // What the camera was last sent; all zero when still.
  Axes of(int camera) const;
  // A move went out; the axes it names must stop by `deadline`.
  void moved(int camera, Axes axes, Named named, Clock::time_point deadline);
  // Some axes stopped; the rest keep their deadlines.
  void reduced(int camera, Axes axes);
  // The camera's motion ended: a stop, or a frame that carries its own
  // motion (lens, keypad) and so replaced the move at the dome.
  void ended(int camera);
  // Cameras with an axis whose deadline passed by `now`, earliest first,
  // with those axes stopped; each such axis is reported once.
  std::vector<Expired> due(Clock::time_point now);
  std::optional<Clock::time_point> nextDeadline() const;

private:
  struct Move {
    Axes axes;
    Clock::time_point panTiltEnds;
    Clock::time_point zoomEnds;
    std::optional<Clock::time_point> next() const;
  };
  std::map<int, Move> moves_;
};

} // namespace onvif

#endif
