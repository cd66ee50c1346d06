// Leases of the moves the page keeps renewing.
#include "watchdog.h"

#include "frame_vocabulary.h"

#include <algorithm>

namespace ptzconsole {

using hostcore::Motion;

MotionWatchdog::MotionWatchdog(std::chrono::milliseconds lease)
    : lease_(lease) {}

void MotionWatchdog::requested(int camera, const std::vector<Frame> &frames,
                               Clock::time_point now,
                               std::optional<std::chrono::milliseconds> lease) {
  if (frames.empty())
    return;
  switch (hostcore::motionOf(frames.back())) {
  case Motion::Moving:
    if (lease && lease->count() == 0)
      deadlines_.erase(camera);
    else
      deadlines_[camera] = now + lease.value_or(lease_);
    break;
  case Motion::Stopped:
    deadlines_.erase(camera);
    break;
  case Motion::Unchanged:
    break;
  }
}

std::vector<int> MotionWatchdog::expired(Clock::time_point now) {
  std::vector<int> cameras;
  for (auto it = deadlines_.begin(); it != deadlines_.end();) {
    if (it->second <= now) {
      cameras.push_back(it->first);
      it = deadlines_.erase(it);
    } else {
      ++it;
    }
  }
  return cameras;
}

std::optional<Clock::time_point> MotionWatchdog::nextExpiry() const {
  if (deadlines_.empty())
    return std::nullopt;
  return std::min_element(
             deadlines_.begin(), deadlines_.end(),
             [](const auto &a, const auto &b) { return a.second < b.second; })
      ->second;
}

} // namespace ptzconsole
