// Running commands through the driver and keeping the safety rule.
#include "session.h"

#include "frame_vocabulary.h"
#include "stop_signal.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace hostcore {
namespace {

// How often a wait on a network line looks at its connection: a dropped
// one ends the wait within about a frame time, not at the next frame.
constexpr long kLookMs = 20;

// A wait that a stop signal ends, or a line found failed (lineUp false;
// looked at every kLookMs when watch is set). Ctrl-Z during it stops the
// cameras and suspends the program; once continued, the wait takes the
// time it had left (the time suspended does not count) and nothing moves
// again.
Outcome waitUnlessStopped(long ms, bool watch,
                          const std::function<bool()> &lineUp,
                          const std::function<void()> &stopCameras) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    const long slice = static_cast<long>(left.count());
    switch (platform::sleepUnlessSignalled(watch ? std::min(slice, kLookMs)
                                                 : slice)) {
    case platform::Woken::TimeUp:
      if (watch && !lineUp())
        return Outcome::Failed;
      if (Clock::now() >= end)
        return Outcome::Done;
      break;
    case platform::Woken::Stop:
      return Outcome::Stopped;
    case platform::Woken::Suspend: {
      const Clock::time_point paused = Clock::now();
      stopCameras();
      platform::suspendNow();
      end += Clock::now() - paused;
      break;
    }
    }
  }
}

} // namespace

Session::Session(const DriverApi &api, FrameSink &sink)
    : cameras_(api), sink_(sink) {}

void Session::transmit(const Camera &camera, const Call &call) {
  for (const Frame &frame : call.frames) {
    if (lineFailed())
      return; // the line is down: nothing more goes out
    std::string error;
    if (!sink_.send(frame.data(), frame.size(), error)) {
      lineError_ = error;
      return;
    }
    const Motion motion = motionOf(frame);
    if (motion == Motion::Moving)
      moving_.insert(&camera);
    else if (motion == Motion::Stopped)
      moving_.erase(&camera);
    const std::optional<ptzdome_state> state = sink_.dome(frame[1]);
    if (onFrame)
      onFrame({frame.data(), frame.size(), camera.address,
               state ? &*state : nullptr});
  }
}

bool Session::selectAddress(int address, std::string &error) {
  return select(cameras_.add(address, error), error);
}

bool Session::selectSettings(const std::string &settings, std::string &error) {
  return select(cameras_.addSettings(settings, error), error);
}

// The line is guarded with every camera's stop before one can move.
bool Session::select(Camera *camera, std::string &error) {
  if (camera == nullptr || !sink_.guard(cameras_.allStops(), error))
    return false;
  current_ = camera;
  return true;
}

Outcome Session::driverResult(const Command &command, const Call &call,
                              std::string &error) {
  if (lineFailed()) {
    error = lineError_;
    return Outcome::Failed;
  }
  if (!call.fault.empty()) {
    error = command.where + ": " + call.fault + "; nothing was sent";
    return Outcome::Failed;
  }
  const std::int32_t result = call.result;
  if (result == ZEVDLL_OK)
    return Outcome::Done;
  error = command.where + ": the driver refused it: " + resultMeaning(result) +
          " (" + std::to_string(result) + ")";
  return Outcome::Failed;
}

Outcome Session::finish(const Command &command, const Camera &camera,
                        const Call &call, std::string &error) {
  transmit(camera, call);
  return driverResult(command, call, error);
}

// A tap is a press, then a release; a press that failed has no release.
Outcome Session::button(const Command &command, Camera &camera,
                        std::string &error) {
  if (command.op != Op::Release) {
    const Outcome pressed = finish(
        command, camera, cameras_.event(camera, command.id, "press"), error);
    if (pressed != Outcome::Done || command.op == Op::Press)
      return pressed;
  }
  return finish(command, camera, cameras_.event(camera, command.id, "release"),
                error);
}

Outcome Session::runOnCamera(const Command &c, Camera &camera,
                             std::string &error) {
  switch (c.op) {
  case Op::Move:
    return finish(c, camera, cameras_.move(camera, c.a, c.b, c.c), error);
  case Op::Stop:
    return finish(c, camera, cameras_.move(camera, 0, 0, 0), error);
  case Op::Focus:
    return finish(c, camera, cameras_.execute(camera, ZEVDLL_CMD_FOCUS, c.a),
                  error);
  case Op::Iris:
    return finish(c, camera, cameras_.execute(camera, ZEVDLL_CMD_IRIS, c.a),
                  error);
  case Op::Goto:
    return finish(c, camera,
                  cameras_.execute(camera, ZEVDLL_CMD_GOTO_PRESET, c.a), error);
  case Op::Set:
    return finish(c, camera,
                  cameras_.execute(camera, ZEVDLL_CMD_SET_PRESET, c.a), error);
  case Op::Exec:
    return finish(c, camera, cameras_.execute(camera, c.a, c.b), error);
  case Op::Press:
  case Op::Release:
  case Op::Tap:
    return button(c, camera, error);
  case Op::Wait:
  case Op::Camera:
    break;
  }
  return Outcome::Done;
}

Outcome Session::run(const Command &c, std::string &error) {
  if (c.op == Op::Camera)
    return selectAddress(c.a, error) ? Outcome::Done : Outcome::Failed;
  if (c.op == Op::Wait) {
    // A stop that fails leaves the line failed: the next command that sends
    // reports it.
    const auto stopCameras = [this] {
      std::string ignored;
      stopAll(ignored);
    };
    // A line that a stop during Ctrl-Z found failed keeps that error.
    const auto lineUp = [this] {
      return lineFailed() || sink_.stillConnected(lineError_);
    };
    const Outcome waited =
        waitUnlessStopped(c.a, sink_.onNetwork(), lineUp, stopCameras);
    if (waited == Outcome::Failed)
      error = lineError_;
    return waited;
  }
  if (current_ == nullptr) {
    error = c.where + ": no camera selected";
    return Outcome::Failed;
  }
  return runOnCamera(c, *current_, error);
}

bool Session::stopAll(std::string &error) {
  // A line that failed gets one more chance to carry the stops: a stall may
  // have passed, and a line that is gone fails again at once. A line on the
  // network that fails gets a new connection, once: a dropped connection
  // carries nothing more. After the first stop that fails none is tried:
  // each would wait out the deadline.
  const std::string earlier = std::exchange(lineError_, std::string());
  std::string dropped; // the failure that a new connection made good
  bool mayReconnect = sink_.onNetwork();
  bool allStopped = true;
  for (const auto &camera : cameras_.all()) {
    if (moving_.count(camera.get()) == 0)
      continue;
    if (!lineFailed())
      transmit(*camera, cameras_.move(*camera, 0, 0, 0));
    if (lineFailed() && std::exchange(mayReconnect, false) &&
        reconnect(dropped))
      transmit(*camera, cameras_.move(*camera, 0, 0, 0));
    if (lineFailed() || moving_.count(camera.get()) != 0) {
      error = "could not send the all-stop frame to camera " +
              std::to_string(camera->address) + ": " +
              (lineFailed() ? lineError_ : std::string("it did not go out"));
      allStopped = false;
    }
  }
  // The line stays failed, as it was before or as the stops found it.
  if (!lineFailed())
    lineError_ = earlier.empty() ? dropped : earlier;
  return allStopped;
}

bool Session::reconnect(std::string &dropped) {
  std::string why;
  if (!sink_.reopen(why)) {
    lineError_ += "; a new connection failed: " + why;
    return false;
  }
  dropped = std::exchange(lineError_, std::string());
  return true;
}

} // namespace hostcore
