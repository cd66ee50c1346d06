#include "watchdog.h"

#include <algorithm>

namespace ptzconsole {

Motion motionOf(const Frame &frame) {
  // Bit 0 of the second command byte marks an extended command (preset,
  // auxiliary); the standard frames carry the action bits in both bytes.
  const std::uint8_t command1 = frame[2];
  const std::uint8_t command2 = frame[3];
  if ((command2 & 0x01) != 0)
    return Motion::Unchanged;
  return (command1 | command2) != 0 ? Motion::Moving : Motion::Stopped;
}

MotionWatchdog::MotionWatchdog(std::chrono::milliseconds lease)
    : lease_(lease) {}

void MotionWatchdog::requested(int camera, const std::vector<Frame> &frames,
                               Clock::time_point now) {
  if (frames.empty())
    return;
  switch (motionOf(frames.back())) {
  case Motion::Moving:
    deadlines_[camera] = now + lease_;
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
