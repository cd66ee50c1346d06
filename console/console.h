// The console's core: the cameras on the line, the line's queue, the
// motion watchdog and the latched buttons, with time passed in. It writes
// nothing itself: the server takes each request that is due, writes it to
// the line off its event loop, and reports back; a requester's answer waits
// for that report, so that success means the frames went out. The tests
// drive it directly.
#ifndef PTZCONSOLE_CONSOLE_H
#define PTZCONSOLE_CONSOLE_H

#include "latches.h"
#include "line_scheduler.h"
#include "watchdog.h"

#include "cameras.h"
#include "capabilities.h"
#include "speed.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace console {

using DriverApi = hostcore::DriverApi;

// The top speeds of the driver's tables, in the host's unit: requests are
// kept within them (larger ones gain nothing and overflow the scaling).
using pelco::kTopPanSpeed;
using pelco::kTopTiltSpeed;

// How a queued request ended.
struct Answer {
  enum class Kind {
    Written,    // its frames went out whole
    Superseded, // a later stop for its camera came first: never sent
    LineLost,   // the line failed before its frames went out
  };
  Kind kind = Kind::Written;
  std::string reason; // LineLost: why the line failed
};

// What the console tells the page, the log and the requesters.
class Listener {
public:
  virtual ~Listener() = default;
  virtual void frameSent(int camera, const Frame &frame,
                         const std::string &meaning,
                         const std::string &source) = 0;
  virtual void answered(Ticket ticket, const Answer &answer) = 0;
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

// Who asks: its name in the frame log, how long a motion it starts may run
// without a renewal before the watchdog ends it, which of a move's axes
// that lease is for, and its control socket, if any. The page renews its
// moves within Timing::lease, every axis at once; an ONVIF client's move
// runs for its timeout, on the axes it names. A zero lease is none: the
// requester ends that motion itself.
struct Requester {
  std::string source = "page";
  std::optional<std::chrono::milliseconds> lease; // unset: Timing::lease
  Owner owner = 0;
  Named named{true, true};         // the axes its lease is for
  std::string expiry = "watchdog"; // what ends it, in the frame log
};

class Console {
public:
  // One camera per configured address (1 = the document's default).
  Console(const DriverApi &api, Listener &listener, std::vector<int> addresses,
          Timing timing = {});
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  enum class Status {
    Queued,        // answered through Listener::answered with the ticket
    Done,          // nothing to send: the driver's result is the answer
    Refused,       // a request the document or the driver does not allow
    UnknownCamera, //
    LineBusy,      // the backlog is full: try again
    Closing,       //
    LineLost,      // the line is down (lineError() says why)
    DriverFault,   // the driver sent what is not a frame: nothing went out
  };
  struct Outcome {
    Status status = Status::Done;
    std::int32_t result = 0;     // the driver's result where it gave one
    Ticket ticket = 0;           // Queued
    std::string reason;          // Refused, DriverFault
    std::optional<bool> latched; // a latched button's state once written
  };

  Outcome move(int camera, std::int32_t pan, std::int32_t tilt,
               std::int32_t zoom, Clock::time_point now,
               const Requester &from = {});
  Outcome execute(int camera, std::int32_t command, std::int32_t value,
                  Clock::time_point now, const Requester &from = {});
  Outcome event(int camera, const std::string &id, const std::string &action,
                Clock::time_point now, const Requester &from = {});
  // What the camera's leased move is now (all zero when none): the axes
  // whose leases ran out are still, and a lens or key frame ended it.
  Axes motion(int camera) const { return watchdog_.axes(camera); }
  // A click on a latched button: press when it is off, release when on.
  Outcome toggle(int camera, const std::string &id, Clock::time_point now,
                 const Requester &from = {});

  // The owner went away (a page closed): every camera whose motion it
  // started, and nobody changed since, gets the all-stop frame now.
  void release(Owner owner, Clock::time_point now);

  // Queues the all-stop frame for every camera and goes on taking requests:
  // before the program is suspended.
  void stopAll(const char *source, Clock::time_point now);
  // Queues the all-stop frame for every camera and refuses further requests.
  void close(Clock::time_point now);
  // True when no frame waits for the line.
  bool idle() const { return scheduler_.empty(); }
  // True once closed and every queued frame has gone out (or the line is
  // lost, so none will).
  bool drained() const;

  // The line's side. The request due by `now`, if any (after queueing the
  // stops of the leases that ran out); the line is busy for its frames'
  // time, and the caller reports how the write went.
  std::optional<Request> due(Clock::time_point now);
  void written(const Request &request);
  // The line failed (while writing `inFlight`, if given): every waiting
  // request is answered so, and nothing is taken until lineBack().
  void lineLost(const std::string &reason, const Request *inFlight = nullptr);
  // A write that a stop signal cut short: its requesters are told, and the
  // line, still open, takes the stops next.
  void cutShort(const Request &request, const std::string &reason);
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
  template <typename DriverCall>
  Outcome request(int camera, RequestKind kind, const Requester &from,
                  Clock::time_point now, DriverCall call,
                  std::optional<Axes> move = std::nullopt);
  Outcome submit(const hostcore::Camera &camera, Request request,
                 const hostcore::Call &call, const Requester &from,
                 Clock::time_point now, std::optional<Axes> move);
  void expire(Clock::time_point now);
  std::optional<std::string> refusedEvent(const std::string &id,
                                          const std::string &action) const;
  void stop(int camera, const char *source, Clock::time_point now);
  void fail(const Request &request, const std::string &reason);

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

using hostcore::resultMeaning;

} // namespace console

#endif
