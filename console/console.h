// The console's core: the cameras on the line, the line's queue, the
// motion watchdog and the latched buttons, with time passed in. It writes
// nothing itself: the server takes each request that is due, writes it to
// the line off its event loop, and reports back; a requester's answer waits
// for that report, so that success means the frames went out. The tests
// drive it directly.
#ifndef PTZCONSOLE_CONSOLE_H
#define PTZCONSOLE_CONSOLE_H

#include "extension.h"
#include "latches.h"
#include "line_scheduler.h"
#include "watchdog.h"

#include "cameras.h"
#include "capabilities.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace console {

using DriverApi = hostcore::DriverApi;

// The top speeds of the driver's tables, in the host's unit, that every
// move is kept within (defined where the tables are read, so that only
// that file follows them).
std::int32_t topPanSpeed();
std::int32_t topTiltSpeed();

using common::Status;

// What the console tells the page, the log and the requesters.
class Listener {
public:
  virtual ~Listener() = default;
  // One of the request's frames written, with what it means.
  virtual void frameSent(const Transmission &request, const Frame &frame,
                         const std::string &meaning) = 0;
  // How a queued request ended: Done (its frames went out whole),
  // Superseded (a later stop for its camera came first) or LineLost.
  virtual void answered(Ticket ticket, const Answer &answer) = 0;
  // A transmission's frames were all written, before their frameSent.
  virtual void written(const Transmission &sent) { (void)sent; }
  // A latched button's state as written to the line changed.
  virtual void latched(int camera, const std::string &button, bool on) {
    (void)camera;
    (void)button;
    (void)on;
  }
};

struct Timing {
  std::chrono::microseconds frameTime = kFrameTime4800;
  // A move not renewed within the lease is stopped; the page renews three
  // times as often, so one lost renewal does not stop the camera. Lease and
  // backlog together keep the stop within a second of the last renewal.
  std::chrono::milliseconds lease{700};
  std::chrono::milliseconds renewEvery{200};
  std::chrono::milliseconds backlog{250};
  std::chrono::milliseconds stateEvery{100}; // pictures while moving
  // A write may take its frames' time and this much more before the line
  // counts as stalled: a few frame times, with room for a busy machine.
  std::chrono::milliseconds writeSlack{300};
  std::chrono::milliseconds reopenEvery{1000}; // a lost line's device
};

// A request the console took: answered now (ticket 0), or through
// Listener::answered with the ticket once the line has taken its frames.
struct Admission {
  Answer answer;
  Ticket ticket = 0;
};

class Console {
public:
  // One camera per configured address (1 = the document's default).
  Console(const DriverApi &api, Listener &listener, std::vector<int> addresses,
          Timing timing = {});
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  // Checks the request against the document, makes its driver call and
  // queues the frames. A move is kept within the tables' top speeds; its
  // lease (unset: Timing::lease) is for the axes it names, and any other
  // motion's for the camera.
  Admission submit(const Request &request, Clock::time_point now);
  // What the camera's leased move is now (all zero when none): the axes
  // whose leases ran out are still, and a lens drive or stop ended it.
  Axes motion(int camera) const { return watchdog_.axes(camera); }

  // The owner went away (a page closed): every camera whose motion it
  // started, and nobody changed since, gets the all-stop frame now.
  void release(Owner owner, Clock::time_point now);

  // Queues the all-stop frame for every camera and goes on taking requests:
  // before the program is suspended.
  void stopAll(const char *source, Clock::time_point now);
  // Queues the all-stop frame for every camera and refuses further requests.
  void close(Clock::time_point now);
  bool closed() const { return closing_; }
  // True when no frame waits for the line.
  bool idle() const { return scheduler_.empty(); }
  std::size_t queuedFrames() const { return scheduler_.waiting(); }
  // True once closed and every queued frame has gone out (or the line is
  // lost, so none will).
  bool drained() const;

  // The line's side. The request due by `now`, if any (after queueing the
  // stops of the leases that ran out); the line is busy for its frames'
  // time, and the caller reports how the write went.
  std::optional<Transmission> due(Clock::time_point now);
  void written(const Transmission &request);
  // The line failed (while writing `inFlight`, if given): every waiting
  // request is answered so, and nothing is taken until lineBack().
  void lineLost(const std::string &reason,
                const Transmission *inFlight = nullptr);
  // A write that a stop signal cut short: its requesters are told, and the
  // line, still open, takes the stops next, that camera's among them.
  void cutShort(const Transmission &request, const std::string &reason,
                Clock::time_point now);
  // The line is open again: the all-stop frame for every camera goes first.
  void lineBack(Clock::time_point now);
  // When due() has something next, if ever.
  std::optional<Clock::time_point> wake() const;

  bool lineFailed() const { return !lineError_.empty(); }
  // The ticket of the latest queued request: those after it are newer.
  Ticket lastTicket() const { return lastTicket_; }
  const std::string &lineError() const { return lineError_; }

  const std::vector<int> &addresses() const { return addresses_; }
  const char *capabilities() const;
  // The document as read at start; empty when the driver gave none.
  const hostcore::Capabilities &document() const { return document_; }
  std::vector<std::string> models() const;
  const Timing &timing() const { return timing_; }
  // The latched buttons' states as written, by camera.
  std::map<std::string, bool> latches(int camera) const {
    return latches_.states(camera);
  }

private:
  std::optional<std::string> refused(const common::Intent &intent) const;
  // A toggle read as its press or release, a move kept within top speed.
  common::Intent resolved(int camera, const common::Intent &intent) const;
  Admission queue(hostcore::Camera &camera, const Request &request,
                  const common::Intent &intent, const std::string &expiry,
                  Clock::time_point now);
  void lease(int camera, const Request &request, const common::Intent &intent,
             const std::string &expiry, Clock::time_point now);
  void expire(Clock::time_point now);
  void stop(int camera, const char *source, Clock::time_point now);
  void fail(const Transmission &request, const std::string &reason);

  hostcore::Cameras cameras_;
  Listener &listener_;
  Timing timing_;
  std::vector<int> addresses_;
  hostcore::Capabilities document_;
  Latches latches_;
  LineScheduler scheduler_;
  MotionWatchdog watchdog_;
  bool closing_ = false;
  Ticket lastTicket_ = 0;
  std::string lineError_;
};

// One console as an extension reaches it, its cameras by address (which
// are the first line's ids): what the controller gives each line's
// requests, and what a test drives with time passed in.
class ConsoleAtHand final : public ConsoleLines {
public:
  explicit ConsoleAtHand(Console &console) : console_(console) {}
  Answer submit(const Request &request, Clock::time_point now) override {
    if (console_.lineFailed())
      return {Status::LineLost, 0, console_.lineError(), {}};
    return console_.submit(request, now).answer;
  }
  Axes motion(int camera) const override { return console_.motion(camera); }

private:
  Console &console_;
};

using hostcore::resultMeaning;

} // namespace console

#endif
