// The console's core: one driver instance per camera, the line's pace and
// the motion watchdog, with time passed in. The HTTP server calls it under
// its lock; the tests drive it directly.
#ifndef PTZCONSOLE_CONSOLE_H
#define PTZCONSOLE_CONSOLE_H

#include "line_scheduler.h"
#include "watchdog.h"

#include "driver_loader.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ptzconsole {

using DriverApi = hostcore::DriverApi;

// The top speeds of the driver's tables, in the host's unit: requests are
// kept within them (larger ones gain nothing and overflow the scaling).
constexpr std::int32_t kTopPanSpeed = 8000;
constexpr std::int32_t kTopTiltSpeed = 4000;

// A virtual dome's state as the page draws it.
struct DomeState {
  double pan = 0;  // degrees, 0..360
  double tilt = 0; // degrees, 0 level, negative down
  double zoom = 0; // percent of the range: 0 wide .. 100 tele
  std::array<bool, 8> aux{};
  bool menu = false;
  bool moving = false;
};

// Where the frames go: a serial port or the virtual dome.
class Line {
public:
  virtual ~Line() = default;
  // Transmits one frame; throws std::runtime_error when the line fails.
  virtual void send(const Frame &frame, Clock::time_point now) = 0;
  // What the frame means, in words.
  virtual std::string describe(const Frame &frame) const = 0;
  // The virtual dome of a configured address, brought up to `now`; nothing
  // for a real line, whose camera cannot be watched.
  virtual std::optional<DomeState> dome(int address, Clock::time_point now) = 0;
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
  std::chrono::milliseconds stateEvery{100}; // pictures while moving
};

class Console {
public:
  // One driver instance per configured address (1 = the document's default).
  Console(const DriverApi &api, Line &line, Listener &listener,
          std::vector<int> addresses, Timing timing = {});
  ~Console();
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  enum class Status { Done, UnknownCamera, LineBusy, Closing };
  struct Outcome {
    Status status;
    std::int32_t result; // the driver's result where it gives one
  };

  Outcome move(int camera, std::int32_t pan, std::int32_t tilt,
               std::int32_t zoom, Clock::time_point now);
  Outcome execute(int camera, std::int32_t command, std::int32_t value,
                  Clock::time_point now);
  Outcome event(int camera, const std::string &id, const std::string &action,
                Clock::time_point now);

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
  // domes; returns when it wants to be called again.
  Clock::time_point tick(Clock::time_point now);

  const std::vector<int> &addresses() const { return addresses_; }
  const char *capabilities() const;
  std::vector<std::string> models() const;
  const Timing &timing() const { return timing_; }
  std::optional<DomeState> dome(int camera, Clock::time_point now);

private:
  struct Camera;
  Camera *find(int camera);
  Status accept(int camera, Camera *&found);
  Outcome submit(Camera &camera, RequestKind kind, std::vector<Frame> frames,
                 const char *source, Clock::time_point now);
  void stop(int camera, const char *source, Clock::time_point now);

  DriverApi api_;
  Line &line_;
  Listener &listener_;
  Timing timing_;
  std::vector<int> addresses_;
  std::map<int, std::unique_ptr<Camera>> cameras_;
  LineScheduler scheduler_;
  MotionWatchdog watchdog_;
  bool closing_ = false;
  bool domeMoving_ = false;
  Clock::time_point nextState_{};
};

// The frame as on the wire: "A0 00 00 09 00 01 AF 07".
std::string hexOf(const Frame &frame);

// "done", "command not recognised", "value out of range".
const char *resultMeaning(std::int32_t result);

} // namespace ptzconsole

#endif
