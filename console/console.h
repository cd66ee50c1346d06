// The console's core: the cameras on the line, the line's pace and the
// motion watchdog, with time passed in. The HTTP server calls it under its
// lock; the tests drive it directly.
#ifndef PTZCONSOLE_CONSOLE_H
#define PTZCONSOLE_CONSOLE_H

#include "line_scheduler.h"
#include "watchdog.h"

#include "cameras.h"
#include "frame_sink.h"
#include "speed.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ptzconsole {

using DriverApi = hostcore::DriverApi;
using hostcore::FrameSink;

// The top speeds of the driver's tables, in the host's unit: requests are
// kept within them (larger ones gain nothing and overflow the scaling).
constexpr std::int32_t kTopPanSpeed = pelco::kPanSpeedTable.back();
constexpr std::int32_t kTopTiltSpeed = pelco::kTiltSpeedTable.back();

// A virtual dome's state as the page draws it.
struct DomeState {
  double pan = 0;  // degrees, 0..360
  double tilt = 0; // degrees, 0 level, negative down
  double zoom = 0; // percent of the range: 0 wide .. 100 tele
  std::array<bool, PTZDOME_AUX_OUTPUTS> aux{};
  bool menu = false;
  bool moving = false;
};

// What the console tells the page and the log.
class Listener {
public:
  virtual ~Listener() = default;
  virtual void frameSent(int camera, const Frame &frame,
                         const std::string &meaning,
                         const std::string &source) = 0;
  virtual void domeChanged(int camera, const DomeState &state) = 0;
};

struct Timing {
  std::chrono::microseconds frameTime = kFrameTime4800;
  // A move not renewed within the lease is stopped; the page renews three
  // times as often, so one lost renewal does not stop the camera. Lease and
  // backlog together keep the stop within a second of the last renewal.
  std::chrono::milliseconds lease{700};
  std::chrono::milliseconds renewEvery{200};
  std::chrono::milliseconds backlog{250};
  std::chrono::milliseconds stateEvery{100};   // pictures while moving
  std::chrono::milliseconds reopenEvery{1000}; // a lost line's device
};

// Who asks: its name in the frame log, and how long a motion it starts
// may run without a renewal before the watchdog stops it. The page renews
// its moves within Timing::lease; a requester that ends its moves on a
// clock of its own (the ONVIF front end, by each move's timeout) gives a
// lease of its own, or a zero one for none at all.
struct Requester {
  std::string source = "page";
  std::optional<std::chrono::milliseconds> lease; // unset: Timing::lease
};

class Console {
public:
  // One camera per configured address (1 = the document's default); the
  // frames go to the sink at the line's pace.
  Console(const DriverApi &api, FrameSink &sink, Listener &listener,
          std::vector<int> addresses, Timing timing = {});
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  enum class Status { Done, UnknownCamera, LineBusy, Closing };
  struct Outcome {
    Status status;
    std::int32_t result; // the driver's result where it gives one
  };

  Outcome move(int camera, std::int32_t pan, std::int32_t tilt,
               std::int32_t zoom, Clock::time_point now,
               const Requester &from = {});
  Outcome execute(int camera, std::int32_t command, std::int32_t value,
                  Clock::time_point now, const Requester &from = {});
  Outcome event(int camera, const std::string &id, const std::string &action,
                Clock::time_point now, const Requester &from = {});

  // Queues the all-stop frame for every camera and refuses further requests.
  void close(Clock::time_point now);
  // Queues the all-stop frame for every camera and goes on taking requests:
  // before the program is suspended.
  void stopAll(const char *source, Clock::time_point now);
  // True once closed and every queued frame has gone out.
  bool drained() const;
  // True when no frame waits for the line.
  bool idle() const;

  // Sends what is due, stops what the page no longer renews and reports the
  // domes; returns when it wants to be called again. Once the line has
  // failed nothing more is sent.
  Clock::time_point tick(Clock::time_point now);
  bool lineFailed() const { return !lineError_.empty(); }
  // Gives a failed line one more chance, for the stops at the end: a stall
  // may have passed, and a line that is gone fails again at once.
  void retryLine() { lineError_.clear(); }
  // The line is open again after it was lost: what waited is dropped and
  // every camera gets the all-stop frame first.
  void lineBack(Clock::time_point now);
  const std::string &lineError() const { return lineError_; }

  const std::vector<int> &addresses() const { return addresses_; }
  const char *capabilities() const;
  std::vector<std::string> models() const;
  const Timing &timing() const { return timing_; }
  // The virtual dome of a configured address, as of now; nothing for a
  // real line, whose camera cannot be watched.
  std::optional<DomeState> dome(int camera);

private:
  template <typename DriverCall>
  Outcome fromPage(int camera, RequestKind kind, const Requester &from,
                   Clock::time_point now, DriverCall call);
  Outcome submit(const hostcore::Camera &camera, RequestKind kind,
                 const hostcore::Call &call, const Requester &from,
                 Clock::time_point now);
  void stop(int camera, const char *source, Clock::time_point now);
  bool sendDue(Clock::time_point now);
  void reportDomes(bool sent, Clock::time_point now);

  hostcore::Cameras cameras_;
  FrameSink &sink_;
  Listener &listener_;
  Timing timing_;
  std::vector<int> addresses_;
  LineScheduler scheduler_;
  MotionWatchdog watchdog_;
  bool closing_ = false;
  bool domeMoving_ = false;
  Clock::time_point nextState_{};
  std::string lineError_;
};

// "done", "command not recognised", "value out of range".
const char *resultMeaning(std::int32_t result);

} // namespace ptzconsole

#endif
