// Velocity mapping and the per-camera deadlines.
#include "motion.h"

#include "speed.h"

#include <algorithm>
#include <cmath>

namespace onvif {
namespace {

std::int32_t scaled(double v, std::int32_t top) {
  return static_cast<std::int32_t>(
      std::lround(std::clamp(v, -1.0, 1.0) * static_cast<double>(top)));
}

} // namespace

std::int32_t panUnits(double x) {
  return scaled(x, pelco::kPanSpeedTable.back());
}

std::int32_t tiltUnits(double y) {
  return scaled(y, pelco::kTiltSpeedTable.back());
}

std::int32_t zoomUnits(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

Axes Motion::of(int camera) const {
  const auto it = moves_.find(camera);
  return it == moves_.end() ? Axes{} : it->second.axes;
}

void Motion::moved(int camera, Axes axes, Clock::time_point deadline) {
  if (axes.moving())
    moves_[camera] = {axes, deadline};
  else
    moves_.erase(camera);
}

void Motion::reduced(int camera, Axes axes) {
  const auto it = moves_.find(camera);
  if (it != moves_.end() && axes.moving())
    it->second.axes = axes;
  else if (it != moves_.end())
    moves_.erase(it);
}

void Motion::ended(int camera) { moves_.erase(camera); }

std::vector<int> Motion::due(Clock::time_point now) {
  std::vector<std::pair<Clock::time_point, int>> passed;
  for (auto it = moves_.begin(); it != moves_.end();) {
    if (it->second.deadline <= now) {
      passed.emplace_back(it->second.deadline, it->first);
      it = moves_.erase(it);
    } else {
      ++it;
    }
  }
  std::sort(passed.begin(), passed.end());
  std::vector<int> cameras;
  cameras.reserve(passed.size());
  for (const auto &entry : passed)
    cameras.push_back(entry.second);
  return cameras;
}

std::optional<Clock::time_point> Motion::nextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto &entry : moves_)
    if (!next || entry.second.deadline < *next)
      next = entry.second.deadline;
  return next;
}

} // namespace onvif
