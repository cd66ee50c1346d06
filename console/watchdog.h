// Ends motion that the page stopped asking for. A page keeps a continuous
// move (or a focus or iris drive) going by renewing it; when the renewals
// stop (tab closed, network gone, pointer lost) the lease runs out and the
// camera must get the all-stop frame, or a dome runs on to its end stop.
//
// Each lease remembers who asked for the motion, so that a page that goes
// away can have its own motion stopped at once. Time is passed in.
#ifndef PTZCONSOLE_WATCHDOG_H
#define PTZCONSOLE_WATCHDOG_H

#include "line_scheduler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ptzconsole {

// Who asked for a motion: a page's control socket, or 0 for the JSON API.
using Owner = std::uint64_t;

class MotionWatchdog {
public:
  explicit MotionWatchdog(std::chrono::milliseconds lease);

  // A request for `camera` from `owner` produced `frames` at `now`. What
  // the last frame leaves the camera doing decides (hostcore::motionOf):
  // moving starts or renews the lease (now the owner's), stopped ends it,
  // an extended command leaves it. A request may bring a lease of its
  // own; a zero one means its requester ends the motion itself, so the
  // camera has no lease here.
  void requested(int camera, const std::vector<Frame> &frames,
                 Clock::time_point now, Owner owner = 0,
                 std::optional<std::chrono::milliseconds> lease = {});

  // Cameras whose lease ran out by `now`; they are forgotten, so each is
  // reported once.
  std::vector<int> expired(Clock::time_point now);

  std::optional<Clock::time_point> nextExpiry() const;

  // The cameras whose running lease is the owner's.
  std::vector<int> ownedBy(Owner owner) const;
  // Forgets every lease (the line is gone: nothing is moving on its word).
  void clear() { leases_.clear(); }

private:
  struct Lease {
    Clock::time_point deadline;
    Owner owner = 0;
  };
  std::chrono::milliseconds lease_;
  std::map<int, Lease> leases_;
};

} // namespace ptzconsole

#endif
