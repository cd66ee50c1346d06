// Ends motion that its requester stopped asking for. A page keeps a
// continuous move (or a focus or iris drive) going by renewing it, and an
// ONVIF client gives each move a timeout: both are leases. When a lease
// runs out (tab closed, network gone, pointer lost, the timeout reached)
// the camera must get the all-stop frame, or a dome runs on to its end
// stop.
//
// A continuous move's axes have a lease each, pan and tilt together, and
// zoom: a move renews the axes it names, and the others keep theirs, so
// that when one runs out the rest of the move goes on alone. Any other
// motion (a lens drive, a key held) replaces the move at the dome and has
// one lease.
//
// Each lease remembers who asked for the motion, so that a page that goes
// away can have its own motion stopped at once. Time is passed in.
#ifndef PTZCONSOLE_WATCHDOG_H
#define PTZCONSOLE_WATCHDOG_H

#include "axes.h"
#include "effect.h"
#include "line_scheduler.h"
#include "owner.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace console {

using common::Axes;
using common::Named;

// Who holds a motion, how long it runs without a renewal (zero: its
// requester ends it itself, and it has no lease here), and what its end
// is called in the frame log.
struct Holder {
  Owner owner = 0;
  std::chrono::milliseconds lease{0};
  std::string expiry = "watchdog";
};

// A camera whose lease ran out: what it is still to move (all zero: the
// all-stop), and in whose name.
struct Expired {
  int camera = 0;
  Axes left;
  std::string source;
  Owner owner = 0;
};

class MotionWatchdog {
public:
  // A continuous move for `camera` at `now`: the axes it names take the
  // holder's lease, the others keep theirs; a still one ends the lease.
  void moved(int camera, Axes axes, Named named, Clock::time_point now,
             const Holder &holder);
  // Another request for `camera`, by what it leaves the camera doing
  // (hostcore::effectOf): one that starts motion (a lens drive) starts or
  // renews the camera's one lease, one that ends it ends the lease, and
  // presets and buttons leave it.
  void requested(int camera, hostcore::Effect effect, Clock::time_point now,
                 const Holder &holder);

  // What the camera's leased move is; all zero for none.
  Axes axes(int camera) const;

  // The cameras with a lease that ran out by `now`, earliest first. The
  // axes that ran out are forgotten, so each is reported once.
  std::vector<Expired> expired(Clock::time_point now);

  std::optional<Clock::time_point> nextExpiry() const;

  // The cameras whose running lease is the owner's.
  std::vector<int> ownedBy(Owner owner) const;
  // Forgets every lease (the line is gone: nothing is moving on its word).
  void clear() { leases_.clear(); }

private:
  struct Lease {
    Owner owner = 0;
    std::string expiry;
    std::optional<Axes> axes;    // a continuous move's; none for another
    Clock::time_point panTilt{}; // the deadlines: of the move's axes, or
    Clock::time_point zoom{};    // (panTilt) of the other motion
    Clock::time_point next() const;
  };
  std::map<int, Lease> leases_;
};

} // namespace console

#endif
