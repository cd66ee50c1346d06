// Running commands through the driver and keeping the safety rule.
#include "session.h"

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
Status waitUnlessStopped(long ms, bool watch,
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
        return Status::LineLost;
      if (Clock::now() >= end)
        return Status::Done;
      break;
    case platform::Woken::Stop:
      return Status::Interrupted;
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

void Session::transmit(const Camera &camera, const DriverOutput &call) {
  for (const Frame &frame : call.frames) {
    if (lineFailed())
      return; // the line is down: nothing more goes out
    std::string error;
    if (!sink_.send(frame.data(), frame.size(), error)) {
      lineError_ = error;
      return;
    }
    const std::optional<ptzdome_state> state = sink_.dome(wireAddressOf(frame));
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

Camera *Session::cameraFor(const Request &request, std::string &error) {
  if (request.camera)
    return cameras_.add(*request.camera, error);
  if (current_ == nullptr)
    error = "no camera selected";
  return current_;
}

Answer Session::submit(const Request &request) {
  std::string error;
  Camera *camera = cameraFor(request, error);
  if (camera == nullptr)
    return {Status::UnknownCamera, 0, error, {}};
  if (lineFailed())
    return {Status::LineLost, 0, lineError_, {}};
  const DriverOutput call = cameras_.call(*camera, request.intent);
  if (!call.fault.empty())
    return {Status::DriverFault, call.result, call.fault, {}};
  // Owed the stop from the moment its frames may start going out; free of
  // it only once the frames that end the motion all went.
  const Effect effect = effectOf(request.intent);
  if (effect == Effect::Starts && !call.frames.empty())
    moving_.insert(camera);
  transmit(*camera, call);
  if (lineFailed())
    return {Status::LineLost, call.result, lineError_, {}};
  if (effect == Effect::Ends && call.result == ZEVDLL_OK)
    moving_.erase(camera);
  if (call.result != ZEVDLL_OK)
    return {Status::Refused, call.result, resultMeaning(call.result), {}};
  return {Status::Done, call.result, {}, {}};
}

Answer Session::wait(std::int32_t ms) {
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
  const Status waited =
      waitUnlessStopped(ms, sink_.onNetwork(), lineUp, stopCameras);
  if (waited == Status::LineLost)
    return {Status::LineLost, 0, lineError_, {}};
  return {waited, 0, {}, {}};
}

namespace {

// The message of a failed request, at the command's place.
std::string messageOf(const Command &command, const Answer &answer) {
  switch (answer.status) {
  case Status::DriverFault:
    return command.where + ": " + answer.reason + "; nothing was sent";
  case Status::Refused:
    return command.where + ": the driver refused it: " + answer.reason + " (" +
           std::to_string(answer.result) + ")";
  case Status::LineLost:
    return answer.reason;
  default:
    return command.where + ": " + answer.reason;
  }
}

} // namespace

Answer Session::run(const Command &command) {
  if (command.op == Op::Camera) {
    std::string error;
    if (selectAddress(command.a, error))
      return {};
    return {Status::UnknownCamera, 0, error, {}};
  }
  if (command.op == Op::Wait)
    return wait(command.a);
  if (lineFailed())
    return {Status::LineLost, 0, lineError_, {}};
  // A tap's release follows only a press that went out.
  for (const Request &request : requestsOf(command)) {
    Answer answer = submit(request);
    if (answer.status != Status::Done) {
      answer.reason = messageOf(command, answer);
      return answer;
    }
  }
  return {};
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
      sendStop(*camera);
    if (lineFailed() && std::exchange(mayReconnect, false) &&
        reconnect(dropped))
      sendStop(*camera);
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

void Session::sendStop(Camera &camera) {
  const DriverOutput call = cameras_.move(camera, 0, 0, 0);
  transmit(camera, call);
  if (!lineFailed() && !call.frames.empty())
    moving_.erase(&camera);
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
