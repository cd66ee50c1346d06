// The pace of one RS-485 line. At 4800 baud 8N1 a frame of eight bytes
// takes 80 bit times, 16.7 ms, so the line carries at most 60 frames a
// second: requests that come faster wait here. A continuous-move update that
// has not gone out yet is replaced by the next one for the same camera (only
// the latest speed matters); every other request keeps its place and its
// frames, so stops, presets, auxiliary and menu commands are never lost or
// reordered. A full backlog turns requests away, but never a stop: a stop
// turned away is a dome left running. The frames of one driver call go out
// back to back, so a keypad burst (a step then a stop) stays together.
//
// Time is passed in: nothing here reads a clock or sleeps.
#ifndef PTZCONSOLE_LINE_SCHEDULER_H
#define PTZCONSOLE_LINE_SCHEDULER_H

#include "frame_vocabulary.h"
#include "serial_port.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ptzconsole {

using Clock = std::chrono::steady_clock;
using hostcore::Frame;

// A frame of eight bytes at 4800 baud 8N1, the line the capabilities
// document declares.
constexpr std::chrono::microseconds kFrameTime4800 =
    platform::lineTime({4800, 8, 'N', 1}, 8);

enum class RequestKind {
  Move,    // a continuous-move update: may be replaced while it waits
  Ordered, // anything else: sent as queued
  Stop,    // all-stop frames only: sent as queued, even past the backlog
};

// The frames that one driver call produced, and where they came from.
struct Request {
  int camera = 0;
  RequestKind kind = RequestKind::Ordered;
  std::vector<Frame> frames;
  std::string source; // who asked: "page", "watchdog", "shutdown"
};

class LineScheduler {
public:
  // maxBacklog bounds the line time the queue may hold, so that a flood of
  // requests is refused at once rather than played out seconds late.
  explicit LineScheduler(
      std::chrono::microseconds frameTime = kFrameTime4800,
      std::chrono::microseconds maxBacklog = std::chrono::milliseconds(250));

  // Queues a request. A Move replaces the waiting Move of the same camera
  // when nothing for that camera was queued after it. Returns false, and
  // queues nothing, when the backlog is full (a Move that replaces another
  // is always accepted: it adds nothing; a Stop always is).
  bool submit(Request request);

  // The request whose turn has come by `now`, if any; the line is then busy
  // for its frames' time.
  std::optional<Request> next(Clock::time_point now);

  // When the next request may go, or nothing when the queue is empty.
  std::optional<Clock::time_point> nextDue() const;

  bool empty() const { return queue_.empty(); }
  // Forgets every waiting request: a line that was lost owes them nothing.
  void clear() { queue_.clear(); }

private:
  std::chrono::microseconds queuedTime() const;

  std::chrono::microseconds frameTime_;
  std::chrono::microseconds maxBacklog_;
  std::deque<Request> queue_;
  std::optional<Clock::time_point> lineFreeAt_;
};

} // namespace ptzconsole

#endif
