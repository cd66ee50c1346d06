// Continuous motion per camera: the generic velocity spaces mapped onto the
// driver's host units, what each camera was last sent, and when its move
// must end. Time is passed in; the host polls the next deadline.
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

class Motion {
public:
  // What the camera was last sent; all zero when still.
  Axes of(int camera) const;
  // A move went out; it must end by `deadline`. A still one has none.
  void moved(int camera, Axes axes, Clock::time_point deadline);
  // Some axes stopped; the rest keep their deadline.
  void reduced(int camera, Axes axes);
  // The camera's motion ended: a stop, or a frame that carries its own
  // motion (lens, keypad) and so replaced the move at the dome.
  void ended(int camera);
  // Cameras whose deadline passed by `now`, earliest first; they are
  // forgotten, so each is reported once.
  std::vector<int> due(Clock::time_point now);
  std::optional<Clock::time_point> nextDeadline() const;

private:
  struct Move {
    Axes axes;
    Clock::time_point deadline;
  };
  std::map<int, Move> moves_;
};

} // namespace onvif

#endif
