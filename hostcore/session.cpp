// Running commands through the driver and keeping the safety rule.
#include "session.h"

#include "stop_signal.h"

#include <chrono>
#include <functional>
#include <utility>

namespace hostcore {
namespace {

// A wait that a stop signal ends. Ctrl-Z during it stops the cameras and
// suspends the program; once continued, the wait takes the time it had
// left (the time suspended does not count) and nothing moves again.
bool waitUnlessStopped(long ms, const std::function<void()> &stopCameras) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    switch (platform::sleepUnlessSignalled(static_cast<long>(left.count()))) {
    case platform::Woken::TimeUp:
      return true;
    case platform::Woken::Stop:
      return false;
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

std::string addressSettings(int address) {
  return "<parameter name='address'>" + std::to_string(address) +
         "</parameter>";
}

VirtualDomeSink::VirtualDomeSink() : bus_(ptzdome_bus_new(-1)) {
  start_ = now();
}

VirtualDomeSink::~VirtualDomeSink() { ptzdome_bus_free(bus_); }

std::int64_t VirtualDomeSink::now() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
             .count() -
         start_;
}

bool VirtualDomeSink::send(const std::uint8_t *bytes, std::size_t count,
                           std::string &error) {
  // The dome reads the stream as it would from a line.
  if (count != PTZDOME_FRAME_SIZE) {
    error = "the virtual dome takes whole frames only";
    return false;
  }
  ptzdome_bus_apply(bus_, bytes, now());
  return true;
}

const ptzdome_state *VirtualDomeSink::stateAfter(const std::uint8_t *frame) {
  return ptzdome_dome_state(ptzdome_bus_find(bus_, frame[1]));
}

Session::Session(const DriverApi &api, FrameSink &sink)
    : api_(api), sink_(sink) {}

Session::~Session() {
  for (const auto &camera : cameras_)
    api_.release(camera->instance);
}

std::int32_t ZEVDLL_CALL Session::transmit(void *context,
                                           const std::uint8_t *bytes,
                                           std::int32_t count) {
  auto &camera = *static_cast<Camera *>(context);
  Session &self = *camera.session;
  if (self.lineFailed() || bytes == nullptr || count <= 0)
    return 0; // the line is down: nothing more goes out
  const auto size = static_cast<std::size_t>(count);
  std::string error;
  if (!self.sink_.send(bytes, size, error)) {
    self.lineError_ = error;
    return 0;
  }
  const ptzdome_state *state = nullptr;
  if (size == PTZDOME_FRAME_SIZE) {
    ptzdome_command command;
    const ptzdome_kind kind = ptzdome_decode(bytes, &command);
    if (kind == PTZDOME_MOTION)
      camera.moving = true;
    else if (kind == PTZDOME_STOP)
      camera.moving = false;
    state = self.sink_.stateAfter(bytes);
  }
  if (self.onFrame)
    self.onFrame({bytes, size, camera.address, state});
  return count;
}

bool Session::select(int address, const std::string &settings,
                     std::string &error) {
  for (const auto &camera : cameras_)
    if (address != 0 && camera->address == address) {
      current_ = camera.get();
      return true;
    }
  auto camera = std::make_unique<Camera>(Camera{this, address, nullptr, false});
  camera->instance =
      api_.init(camera.get(), nullptr, settings.c_str(), transmit, nullptr);
  if (camera->instance == nullptr) {
    error = "the driver could not create an instance for " +
            (address != 0 ? "address " + std::to_string(address)
                          : "the settings '" + settings + "'");
    return false;
  }
  current_ = camera.get();
  cameras_.push_back(std::move(camera));
  return true;
}

bool Session::selectAddress(int address, std::string &error) {
  return select(address, addressSettings(address), error);
}

bool Session::selectSettings(const std::string &settings, std::string &error) {
  return select(0, settings, error);
}

Outcome Session::driverResult(const Command &command, std::int32_t result,
                              std::string &error) {
  if (lineFailed()) {
    error = lineError_;
    return Outcome::Failed;
  }
  if (result == ZEVDLL_OK)
    return Outcome::Done;
  const char *why =
      result == ZEVDLL_UNRECOGNISED
          ? "command not recognised"
          : (result == ZEVDLL_OUT_OF_RANGE ? "value out of range" : "error");
  error = command.where + ": the driver refused it: " + why + " (" +
          std::to_string(result) + ")";
  return Outcome::Failed;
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
    return waitUnlessStopped(c.a, stopCameras) ? Outcome::Done
                                               : Outcome::Stopped;
  }
  if (current_ == nullptr) {
    error = c.where + ": no camera selected";
    return Outcome::Failed;
  }
  DriverInstance *camera = current_->instance;
  switch (c.op) {
  case Op::Move:
    return driverResult(c, api_.movePtz(camera, c.a, c.b, c.c), error);
  case Op::Stop:
    return driverResult(c, api_.movePtz(camera, 0, 0, 0), error);
  case Op::Focus:
    return driverResult(c, api_.execute(camera, ZEVDLL_CMD_FOCUS, c.a), error);
  case Op::Iris:
    return driverResult(c, api_.execute(camera, ZEVDLL_CMD_IRIS, c.a), error);
  case Op::Goto:
    return driverResult(c, api_.execute(camera, ZEVDLL_CMD_GOTO_PRESET, c.a),
                        error);
  case Op::Set:
    return driverResult(c, api_.execute(camera, ZEVDLL_CMD_SET_PRESET, c.a),
                        error);
  case Op::Exec:
    return driverResult(c, api_.execute(camera, c.a, c.b), error);
  case Op::Press:
  case Op::Release:
  case Op::Tap:
    if (c.op != Op::Release)
      api_.handleEvent(camera, c.id.c_str(), "press");
    if (c.op != Op::Press && !lineFailed())
      api_.handleEvent(camera, c.id.c_str(), "release");
    return driverResult(c, ZEVDLL_OK, error);
  case Op::Wait:
  case Op::Camera:
    break;
  }
  return Outcome::Done;
}

bool Session::stopAll(std::string &error) {
  // A line that failed gets one more chance to carry the stops: a stall may
  // have passed, and a line that is gone fails again at once. After the
  // first stop that fails none is tried: each would wait out the deadline.
  const std::string earlier = std::exchange(lineError_, std::string());
  bool allStopped = true;
  for (const auto &camera : cameras_) {
    if (!camera->moving)
      continue;
    if (!lineFailed())
      api_.movePtz(camera->instance, 0, 0, 0);
    if (lineFailed() || camera->moving) {
      error = "could not send the all-stop frame to camera " +
              std::to_string(camera->address) + ": " +
              (lineFailed() ? lineError_ : std::string("it did not go out"));
      allStopped = false;
    }
  }
  if (!lineFailed())
    lineError_ = earlier;
  return allStopped;
}

} // namespace hostcore
