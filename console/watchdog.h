// Ends motion that the page stopped asking for. A page keeps a continuous
// move (or a focus or iris drive) going by renewing it; when the renewals
// stop (tab closed, network gone, pointer lost) the lease runs out and the
// camera must get the all-stop frame, or a dome runs on to its end stop.
//
// Time is passed in.
#ifndef PTZCONSOLE_WATCHDOG_H
#define PTZCONSOLE_WATCHDOG_H

#include "line_scheduler.h"

#include <map>
#include <optional>
#include <vector>

namespace ptzconsole {

class MotionWatchdog {
public:
  explicit MotionWatchdog(std::chrono::milliseconds lease);

  // A request for `camera` produced `frames` at `now`. What the last frame
  // leaves the camera doing decides (hostcore::motionOf): moving starts or
  // renews the lease, stopped ends it, an extended command leaves it. A
  // request may bring a lease of its own; a zero one means its requester
  // ends the motion itself, so the camera has no lease here.
  void requested(int camera, const std::vector<Frame> &frames,
                 Clock::time_point now,
                 std::optional<std::chrono::milliseconds> lease = {});

  // Cameras whose lease ran out by `now`; they are forgotten, so each is
  // reported once.
  std::vector<int> expired(Clock::time_point now);

  std::optional<Clock::time_point> nextExpiry() const;

private:
  std::chrono::milliseconds lease_;
  std::map<int, Clock::time_point> deadlines_;
};

} // namespace ptzconsole

#endif
