// The pace of one RS-485 line. At 4800 baud 8N1 a frame of eight bytes
// takes 80 bit times, 16.7 ms, so the line carries at most 60 frames a
// second: requests that come faster wait here, each camera's in a queue of
// its own, and the cameras with something waiting take the line in turn,
// so that no camera's traffic holds another's back. Within a camera's
// queue a continuous-move update that has not gone out yet is replaced by
// the next one (only the latest speed matters); every other request keeps
// its place and its frames, so presets, auxiliary and menu commands are
// never lost or reordered. A stop supersedes the moves and lens drives of
// its camera that still wait, since they would only undo it, and repeated
// stops of a camera collapse into one.
//
// A stop is urgent: its camera goes out of turn, ahead of every other
// camera's waiting requests (with its own camera's commands before it, so
// that their order holds), and then the turns resume. So a stop waits at
// most for the frame on the line, however many cameras are busy. A camera
// whose stop went out of turn gets its next one out of turn only once the
// cameras it passed have had theirs, so that a flood of stops from one
// camera still leaves the others every other frame.
//
// A full backlog turns requests away, but never a stop: a stop turned away
// is a dome left running. The queues thus hold at most the backlog plus
// one stop per camera. The frames of one driver call go out back to back,
// so a keypad burst (a step then a stop) stays together. Frames are paced
// from when the line came free, not from when the caller woke to send
// them, so a late wake-up costs the line nothing.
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
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace console {

using Clock = std::chrono::steady_clock;
using hostcore::Frame;

// A frame of eight bytes at 4800 baud 8N1, the line the capabilities
// document declares.
constexpr std::chrono::microseconds kFrameTime4800 =
    platform::lineTime({4800, 8, 'N', 1}, 8);

enum class TransmissionKind {
  Move,    // a continuous-move update: replaced while it waits, superseded
  Drive,   // a lens drive (focus, iris): superseded by a later stop
  Ordered, // anything else: sent as queued
  Stop,    // all-stop frames only: sent as queued, even past the backlog
};

// Who waits for a request's frames to be written: the requester's answer
// is held until then. 0 for nobody.
using Ticket = std::uint64_t;

// A latched button's new state, set once its frame is written.
struct Latch {
  std::string button;
  bool on = false;
};

// The frames that one driver call produced, and where they came from.
struct Transmission {
  int camera = 0;
  TransmissionKind kind = TransmissionKind::Ordered;
  std::vector<Frame> frames;
  std::string source;          // who asked: "page", "watchdog", "shutdown"
  std::vector<Ticket> tickets; // answered when the frames are written
  std::optional<Latch> latch;  // for a latched button's press or release
  std::string by; // who asked, as the log says it: "page from 192.0.2.7"
};

class LineScheduler {
public:
  // maxBacklog bounds the line time the queue may hold, so that a flood of
  // requests is refused at once rather than played out seconds late.
  LineScheduler(std::chrono::microseconds frameTime,
                std::chrono::microseconds maxBacklog);

  struct Submitted {
    bool accepted = false;
    // The tickets of the waiting moves and drives that a stop superseded:
    // their frames will never be written.
    std::vector<Ticket> superseded;
  };

  // Queues a request at `now`. A replacing move or a collapsing stop takes
  // over the tickets of the request it replaces. Not accepted, and nothing
  // queued, when the backlog is full (a move that replaces another is
  // always accepted: it adds nothing; a stop always is).
  Submitted submit(Transmission request, Clock::time_point now);

  // The request whose turn has come by `now`, if any; the line is then busy
  // for its frames' time.
  std::optional<Transmission> next(Clock::time_point now);

  // When the next request may go, or nothing when the queue is empty.
  std::optional<Clock::time_point> nextDue() const;

  // Drops everything queued (the line failed); returns what was dropped.
  std::vector<Transmission> clear();

  bool empty() const { return turns_.empty(); }
  // The frames waiting, in every queue.
  std::size_t waiting() const { return frames_; }

private:
  using Queue = std::deque<Transmission>;
  bool replaceMove(Queue &queue, Transmission &request);
  Submitted queueStop(Queue &queue, Transmission request);
  void append(Queue &queue, Transmission request);
  int nextCamera() const;
  void served(int camera, bool wasStop);

  std::chrono::microseconds frameTime_;
  std::chrono::microseconds maxBacklog_;
  std::map<int, Queue> queues_; // by camera
  std::deque<int> turns_;       // the cameras with something waiting
  std::deque<int> urgent_;      // of those, the ones with a stop out of turn
  // A camera whose stop passed others: how many turns of the others must
  // go before its next stop may.
  std::map<int, std::size_t> owed_;
  std::size_t frames_ = 0; // waiting, in every queue
  std::optional<Clock::time_point> lineFreeAt_;
};

} // namespace console

#endif
