// Leases of the moves the page keeps renewing.
#include "watchdog.h"

#include "frame_vocabulary.h"

#include <algorithm>

namespace ptzconsole {

using hostcore::Motion;

MotionWatchdog::MotionWatchdog(std::chrono::milliseconds lease)
    : lease_(lease) {}

void MotionWatchdog::requested(int camera, const std::vector<Frame> &frames,
                               Clock::time_point now, Owner owner,
                               std::optional<std::chrono::milliseconds> lease) {
  if (frames.empty())
    return;
  switch (hostcore::motionOf(frames.back())) {
  case Motion::Moving:
    if (lease && lease->count() == 0)
      leases_.erase(camera);
    else
      leases_[camera] = {now + lease.value_or(lease_), owner};
    break;
  case Motion::Stopped:
    leases_.erase(camera);
    break;
  case Motion::Unchanged:
    break;
  }
}

std::vector<int> MotionWatchdog::expired(Clock::time_point now) {
  std::vector<int> cameras;
  for (auto it = leases_.begin(); it != leases_.end();) {
    if (it->second.deadline <= now) {
      cameras.push_back(it->first);
      it = leases_.erase(it);
    } else {
      ++it;
    }
  }
  return cameras;
}

std::optional<Clock::time_point> MotionWatchdog::nextExpiry() const {
  if (leases_.empty())
    return std::nullopt;
  return std::min_element(leases_.begin(), leases_.end(),
                          [](const auto &a, const auto &b) {
                            return a.second.deadline < b.second.deadline;
                          })
      ->second.deadline;
}

std::vector<int> MotionWatchdog::ownedBy(Owner owner) const {
  std::vector<int> cameras;
  for (const auto &[camera, lease] : leases_)
    if (lease.owner == owner)
      cameras.push_back(camera);
  return cameras;
}

} // namespace ptzconsole
