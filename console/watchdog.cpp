// Leases of the moves and drives that their requesters keep renewing.
#include "watchdog.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace console {

// Deadlines of axes that stand still are ignored: they may be long past and would make the lease
// look expired. A motion without axes has its only deadline in panTilt.
Clock::time_point MotionWatchdog::Lease::next() const {
  if (!axes || !axes->panTiltMoving())
    return axes ? zoom : panTilt;
  return axes->zoomMoving() ? std::min(panTilt, zoom) : panTilt;
}

void MotionWatchdog::moved(int camera, Axes axes, Named named,
                           Clock::time_point now, const Holder &holder) {
  if (!axes.moving() || holder.lease.count() == 0) {
    leases_.erase(camera);
    return;
  }
  const auto found = leases_.find(camera);
  // An axis left out keeps its deadline, if it had one as part of a move.
  const bool keeps = found != leases_.end() && found->second.axes;
  // Only a move's lease is carried over; after a lens drive both deadlines start anew. With 500 ms
  // leases, a move at 0 and a renewal at 300 that names zoom alone leave panTilt at 500 and zoom
  // at 800.
  Lease lease = keeps ? found->second : Lease{};
  const Clock::time_point until = now + holder.lease;
  if (named.panTilt || !keeps)
    lease.panTilt = until;
  if (named.zoom || !keeps)
    lease.zoom = until;
  // The latest requester takes over the whole lease, kept axes included.
  lease.owner = holder.owner;
  lease.expiry = holder.expiry;
  lease.axes = axes;
  leases_[camera] = lease;
}

void MotionWatchdog::requested(int camera, hostcore::Effect effect,
                               Clock::time_point now, const Holder &holder) {
  switch (effect) {
  case hostcore::Effect::Starts:
    if (holder.lease.count() == 0)
      leases_.erase(camera);
    else
      leases_[camera] = {
          holder.owner, holder.expiry, std::nullopt, now + holder.lease, {}};
    break;
  case hostcore::Effect::Ends:
    leases_.erase(camera);
    break;
  case hostcore::Effect::Keeps:
    break;
  }
}

Axes MotionWatchdog::axes(int camera) const {
  const auto found = leases_.find(camera);
  return found != leases_.end() && found->second.axes ? *found->second.axes
                                                      : Axes{};
}

std::vector<Expired> MotionWatchdog::expired(Clock::time_point now) {
  std::vector<std::pair<Clock::time_point, Expired>> passed;
  for (auto it = leases_.begin(); it != leases_.end();) {
    Lease &lease = it->second;
    const Clock::time_point first = lease.next();
    if (first > now) {
      ++it;
      continue;
    }
    // Stays all zero for a motion without axes, so its lease is erased below. For a move with
    // panTilt at 500 and zoom at 800, a call at 600 reports the zoom alone as left and keeps the
    // lease, whose next() is then 800.
    Axes left;
    if (lease.axes) {
      left = *lease.axes;
      if (lease.panTilt <= now)
        left.pan = left.tilt = 0;
      if (lease.zoom <= now)
        left.zoom = 0;
      lease.axes = left;
    }
    passed.push_back({first, {it->first, left, lease.expiry, lease.owner}});
    it = left.moving() ? std::next(it) : leases_.erase(it);
  }
  // Cameras were visited by number; the stable sort keeps that order among equal deadlines.
  std::stable_sort(
      passed.begin(), passed.end(),
      [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<Expired> cameras;
  cameras.reserve(passed.size());
  for (auto &entry : passed)
    cameras.push_back(std::move(entry.second));
  return cameras;
}

// Empty without leases; a deadline already passed is still returned until expired() has dealt with
// it.
std::optional<Clock::time_point> MotionWatchdog::nextExpiry() const {
  std::optional<Clock::time_point> next;
  for (const auto &entry : leases_) {
    const Clock::time_point due = entry.second.next();
    if (!next || due < *next)
      next = due;
  }
  return next;
}

std::vector<int> MotionWatchdog::ownedBy(Owner owner) const {
  std::vector<int> cameras;
  for (const auto &[camera, lease] : leases_)
    if (lease.owner == owner)
      cameras.push_back(camera);
  return cameras;
}

} // namespace console
