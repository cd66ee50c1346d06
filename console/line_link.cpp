// Writes, their deadlines, the lost line and its reopening, the pictures.
#include "line_link.h"

#include "stop_signal.h"
#include "test_limits.h"
#include "tool_rules.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

namespace console {
namespace {

using boost::system::error_code;
using std::chrono::milliseconds;

// Opening a device may block too (a serial port waiting for its carrier).
constexpr std::chrono::seconds kOpenDeadline{5};
// Draining what the line holds when the server ends.
constexpr std::chrono::milliseconds kDrainDeadline{500};

std::vector<DomeState> domesOf(FrameSink *sink,
                               const std::vector<int> &cameras) {
  std::vector<DomeState> pictures;
  if (sink == nullptr)
    return pictures;
  sink->catchUp();
  for (int camera : cameras)
    if (std::optional<ptzdome_state> state =
            sink->dome(common::wireAddress(camera)))
      pictures.push_back(pictureOf(camera, *state));
  return pictures;
}

} // namespace

void LineLink::Mailbox::deliver(std::function<void()> report) {
  std::lock_guard<std::mutex> lock(mutex);
  if (loop != nullptr)
    boost::asio::post(*loop, std::move(report));
}

LineLink::LineLink(boost::asio::io_context &loop, Console &console,
                   std::unique_ptr<FrameSink> sink, LineOpener reopen,
                   Observer observer)
    : loop_(loop), console_(console), reopen_(std::move(reopen)),
      observer_(std::move(observer)), mailbox_(std::make_shared<Mailbox>()),
      wake_(loop), deadline_(loop), retry_(loop), pictures_(loop) {
  mailbox_->loop = &loop_;
  // Nothing else touches the sink yet: this is the one look from here.
  domes_ = sink != nullptr && sink->dome(0).has_value();
  network_ = sink != nullptr && sink->onNetwork();
  thread_ = std::make_unique<LineThread>(std::move(sink));
}

LineLink::~LineLink() {
  {
    std::lock_guard<std::mutex> lock(mailbox_->mutex);
    mailbox_->loop = nullptr;
  }
  // The thread ends by itself; one inside a write may never return.
  if (waiting_ != Waiting::Nothing && thread_ != nullptr)
    thread_->abandon();
}

// The thread ends without the loop waiting for it (a serial port drains as
// it closes); the device is opened again only once it has.
void LineLink::letGo(bool dropQueued) {
  if (thread_ == nullptr)
    return;
  if (dropQueued)
    thread_->abandon();
  previous_ = thread_->running();
  thread_.reset();
}

void LineLink::pump() {
  if (waiting_ != Waiting::Nothing || thread_ == nullptr ||
      console_.lineFailed()) {
    checkIdle();
    return checkFinished();
  }
  const Clock::time_point now = Clock::now();
  if (std::optional<Transmission> due = console_.due(now))
    return write(std::move(*due));
  checkIdle();
  checkFinished();
  if (std::optional<Clock::time_point> wake = console_.wake()) {
    wake_.expires_at(std::max(*wake, now));
    wake_.async_wait([this](error_code error) {
      if (!error)
        pump();
    });
  }
}

void LineLink::arm(std::chrono::steady_clock::duration after) {
  const std::uint64_t generation = generation_;
  deadline_.expires_after(after);
  deadline_.async_wait([this, generation](error_code error) {
    if (!error)
      stalled(generation);
  });
}

void LineLink::write(Transmission request) {
  const std::uint64_t generation = ++generation_;
  const std::vector<Frame> frames = request.frames;
  inFlight_ = std::move(request);
  waiting_ = Waiting::Write;
  arm(console_.timing().frameTime * static_cast<long>(frames.size()) +
      console_.timing().writeSlack);
  std::vector<int> cameras;
  if (domes_)
    cameras = console_.addresses();
  thread_->post([this, mailbox = mailbox_, generation, frames,
                 cameras](std::unique_ptr<FrameSink> &sink) {
    Written result;
    for (const Frame &frame : frames)
      if (sink == nullptr ||
          !sink->send(frame.data(), frame.size(), result.error)) {
        if (result.error.empty())
          result.error = "the line failed";
        break;
      }
    if (result.error.empty())
      result.pictures = domesOf(sink.get(), cameras);
    mailbox->deliver([this, generation, result = std::move(result)] {
      written(generation, result);
    });
  });
}

void LineLink::written(std::uint64_t generation, const Written &result) {
  if (generation != generation_ || waiting_ != Waiting::Write)
    return; // from a thread given up
  deadline_.cancel();
  waiting_ = Waiting::Nothing;
  Transmission request = std::move(*inFlight_);
  inFlight_.reset();
  if (!result.error.empty() && platform::stopSignal() != 0 && !cutShort_) {
    // Cut short for the stops, which are not: the line gets its chance at
    // them, and one that is really gone fails again, and is lost.
    cutShort_ = true;
    console_.cutShort(request, result.error, Clock::now());
    return pump();
  }
  if (!result.error.empty()) {
    letGo(false);
    return lost(result.error, &request);
  }
  console_.written(request);
  showPictures(result.pictures);
  pump();
}

// The job the loop waits for did not come back in time. The thread keeps
// its sink (it may be inside a write on it) and is left to end by itself.
void LineLink::stalled(std::uint64_t generation) {
  if (generation != generation_ || waiting_ == Waiting::Nothing)
    return;
  const Waiting was = std::exchange(waiting_, Waiting::Nothing);
  ++generation_;
  letGo(true);
  if (was == Waiting::Open) {
    reopenError_ = "opening the device did not return";
    if (finished_) {
      lastChanceError_ = reopenError_;
      return checkFinished();
    }
    return reopenLater();
  }
  if (was == Waiting::Drain)
    return checkFinished();
  Transmission request = std::move(*inFlight_);
  inFlight_.reset();
  lost("the line stalled: the frames did not go out in time", &request);
}

void LineLink::lost(const std::string &reason, const Transmission *inFlight) {
  console_.lineLost(reason, inFlight);
  observer_.lineChanged();
  checkIdle();
  if (finished_ && network_ && !std::exchange(lastChance_, true))
    return reopen(); // the stops, on a new connection
  if (finished_)
    return checkFinished();
  reopenLater();
}

// Every reopenEvery; a test that waits for the line's return shortens it
// (test_limits.h).
void LineLink::reopenLater() {
  retry_.expires_after(
      common::shortenedForTests(console_.timing().reopenEvery));
  retry_.async_wait([this](error_code error) {
    if (!error && !finished_)
      reopen();
  });
}

// A thread given up that is still inside its write holds the device: a
// second one would only block beside it.
void LineLink::reopen() {
  // A connection gone holds no device: the one for the stops at the end
  // need not wait for the old thread.
  if (previous_ && *previous_ && !(finished_ && network_)) {
    reopenError_ = "the line's last write or close has not returned yet";
    return reopenLater();
  }
  previous_.reset();
  thread_ = std::make_unique<LineThread>();
  const std::uint64_t generation = ++generation_;
  waiting_ = Waiting::Open;
  arm(kOpenDeadline);
  thread_->post([this, mailbox = mailbox_, generation,
                 open = reopen_](std::unique_ptr<FrameSink> &sink) {
    std::string error;
    sink = open(error);
    const bool ok = sink != nullptr;
    mailbox->deliver(
        [this, generation, ok, error] { reopened(generation, ok, error); });
  });
}

void LineLink::reopened(std::uint64_t generation, bool ok,
                        const std::string &error) {
  if (generation != generation_ || waiting_ != Waiting::Open)
    return;
  deadline_.cancel();
  waiting_ = Waiting::Nothing;
  if (!ok) {
    reopenError_ = error;
    letGo(false);
    if (finished_) {
      lastChanceError_ = error;
      return checkFinished();
    }
    return reopenLater();
  }
  reopenError_.clear();
  console_.lineBack(Clock::now());
  observer_.lineChanged();
  pump();
}

void LineLink::look() {
  if (waiting_ != Waiting::Nothing || thread_ == nullptr ||
      console_.lineFailed())
    return; // a write on its way brings pictures of its own
  const std::uint64_t generation = generation_;
  thread_->post(
      [this, mailbox = mailbox_, generation,
       cameras = console_.addresses()](std::unique_ptr<FrameSink> &sink) {
        std::vector<DomeState> pictures = domesOf(sink.get(), cameras);
        mailbox->deliver([this, generation, pictures = std::move(pictures)] {
          if (generation == generation_)
            showPictures(pictures);
        });
      });
}

// A moving dome is shown ten times a second, with one last picture when
// it comes to rest.
void LineLink::showPictures(const std::vector<DomeState> &pictures) {
  if (pictures.empty())
    return;
  observer_.pictures(pictures);
  const bool moving =
      std::any_of(pictures.begin(), pictures.end(),
                  [](const DomeState &state) { return state.moving; });
  if (moving && !domesMoving_) {
    pictures_.expires_after(console_.timing().stateEvery);
    pictures_.async_wait([this](error_code error) {
      domesMoving_ = false;
      if (!error)
        look();
    });
  }
  domesMoving_ = domesMoving_ || moving;
}

void LineLink::whenIdle(std::function<void()> done) {
  idle_ = std::move(done);
  pump();
}

void LineLink::checkIdle() {
  const bool nothingMore = console_.lineFailed() || thread_ == nullptr;
  if (!idle_ ||
      (!nothingMore && (waiting_ != Waiting::Nothing || !console_.idle())))
    return;
  std::function<void()> done = std::exchange(idle_, nullptr);
  done();
}

void LineLink::finish(std::function<void()> done) {
  finished_ = std::move(done);
  retry_.cancel();
  pump();
}

void LineLink::checkFinished() {
  if (!finished_ || waiting_ == Waiting::Write || waiting_ == Waiting::Drain ||
      (waiting_ == Waiting::Open && lastChance_))
    return;
  if (console_.lineFailed() || thread_ == nullptr ||
      waiting_ != Waiting::Nothing) {
    // Nothing more can go out.
  } else if (!console_.drained()) {
    return;
  } else {
    const std::uint64_t generation = ++generation_;
    waiting_ = Waiting::Drain;
    arm(kDrainDeadline);
    thread_->post([this, mailbox = mailbox_,
                   generation](std::unique_ptr<FrameSink> &sink) {
      std::string error;
      if (sink != nullptr)
        sink->finish(error);
      mailbox->deliver([this, generation] { drained(generation); });
    });
    return;
  }
  std::function<void()> done = std::exchange(finished_, nullptr);
  done();
}

void LineLink::drained(std::uint64_t generation) {
  if (generation != generation_ || waiting_ != Waiting::Drain)
    return;
  deadline_.cancel();
  waiting_ = Waiting::Nothing;
  letGo(false);
  checkFinished();
}

} // namespace console
