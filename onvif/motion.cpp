// Velocity mapping and the per-axis deadlines.
#include "motion.h"

#include "speed.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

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

void Motion::moved(int camera, Axes axes, Named named,
                   Clock::time_point deadline) {
  if (!axes.moving()) {
    moves_.erase(camera);
    return;
  }
  Move &move = moves_[camera];
  move.axes = axes;
  if (named.panTilt)
    move.panTiltEnds = deadline;
  if (named.zoom)
    move.zoomEnds = deadline;
}

void Motion::reduced(int camera, Axes axes) {
  const auto it = moves_.find(camera);
  if (it != moves_.end() && axes.moving())
    it->second.axes = axes;
  else if (it != moves_.end())
    moves_.erase(it);
}

void Motion::ended(int camera) { moves_.erase(camera); }

// The earliest deadline of an axis that moves.
std::optional<Clock::time_point> Motion::Move::next() const {
  std::optional<Clock::time_point> earliest;
  if (axes.panTiltMoving())
    earliest = panTiltEnds;
  if (axes.zoomMoving() && (!earliest || zoomEnds < *earliest))
    earliest = zoomEnds;
  return earliest;
}

std::vector<Expired> Motion::due(Clock::time_point now) {
  std::vector<std::pair<Clock::time_point, Expired>> passed;
  for (auto it = moves_.begin(); it != moves_.end();) {
    Move &move = it->second;
    const std::optional<Clock::time_point> first = move.next();
    if (!first || *first > now) {
      ++it;
      continue;
    }
    if (move.axes.panTiltMoving() && move.panTiltEnds <= now)
      move.axes.pan = move.axes.tilt = 0;
    if (move.axes.zoomMoving() && move.zoomEnds <= now)
      move.axes.zoom = 0;
    passed.push_back({*first, {it->first, move.axes}});
    it = move.axes.moving() ? std::next(it) : moves_.erase(it);
  }
  std::stable_sort(
      passed.begin(), passed.end(),
      [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<Expired> expired;
  expired.reserve(passed.size());
  for (const auto &entry : passed)
    expired.push_back(entry.second);
  return expired;
}

std::optional<Clock::time_point> Motion::nextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const auto &entry : moves_) {
    const std::optional<Clock::time_point> first = entry.second.next();
    if (first && (!next || *first < *next))
      next = first;
  }
  return next;
}

} // namespace onvif
