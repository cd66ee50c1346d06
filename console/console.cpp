#include "console.h"

#include "session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace ptzconsole {

// A driver instance and the frames its latest call produced. The driver
// calls back synchronously, so the frames are collected during the call and
// queued for the line afterwards.
struct Console::Camera {
  int address = 0;
  DriverInstance *instance = nullptr;
  std::vector<Frame> captured;

  static std::int32_t ZEVDLL_CALL capture(void *context,
                                          const std::uint8_t *bytes,
                                          std::int32_t count) {
    auto *self = static_cast<Camera *>(context);
    Frame frame{};
    if (bytes != nullptr && count == static_cast<std::int32_t>(frame.size())) {
      std::memcpy(frame.data(), bytes, frame.size());
      self->captured.push_back(frame);
    }
    return count;
  }

  std::vector<Frame> take() { return std::exchange(captured, {}); }
};

std::string hexOf(const Frame &frame) {
  std::string text;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", frame[i]);
    text += byte;
  }
  return text;
}

const char *resultMeaning(std::int32_t result) {
  switch (result) {
  case ZEVDLL_OK:
    return "done";
  case ZEVDLL_UNRECOGNISED:
    return "command not recognised";
  case ZEVDLL_OUT_OF_RANGE:
    return "value out of range";
  default:
    return "unknown result";
  }
}

Console::Console(const DriverApi &api, Line &line, Listener &listener,
                 std::vector<int> addresses, Timing timing)
    : api_(api), line_(line), listener_(listener), timing_(timing),
      addresses_(std::move(addresses)),
      scheduler_(timing.frameTime, timing.backlog), watchdog_(timing.lease) {
  for (int address : addresses_) {
    auto camera = std::make_unique<Camera>();
    camera->address = address;
    const std::string settings = hostcore::addressSettings(address);
    camera->instance = api_.init(camera.get(), nullptr, settings.c_str(),
                                 &Camera::capture, nullptr);
    cameras_[address] = std::move(camera);
  }
}

Console::~Console() {
  for (auto &entry : cameras_)
    api_.release(entry.second->instance);
}

Console::Camera *Console::find(int camera) {
  auto it = cameras_.find(camera);
  return it == cameras_.end() || it->second->instance == nullptr
             ? nullptr
             : it->second.get();
}

Console::Status Console::accept(int camera, Camera *&found) {
  found = find(camera);
  if (found == nullptr)
    return Status::UnknownCamera;
  return closing_ ? Status::Closing : Status::Done;
}

Console::Outcome Console::submit(Camera &camera, RequestKind kind,
                                 std::vector<Frame> frames, const char *source,
                                 Clock::time_point now) {
  if (frames.empty())
    return {Status::Done, ZEVDLL_OK};
  // The page's stop, and focus or iris 0, must reach the camera however
  // busy the line is.
  if (std::all_of(frames.begin(), frames.end(), [](const Frame &frame) {
        return motionOf(frame) == Motion::Stopped;
      }))
    kind = RequestKind::Stop;
  std::vector<Frame> copy = frames;
  if (!scheduler_.submit({camera.address, kind, std::move(frames), source}))
    return {Status::LineBusy, ZEVDLL_OK};
  watchdog_.requested(camera.address, copy, now);
  return {Status::Done, ZEVDLL_OK};
}

Console::Outcome Console::move(int camera, std::int32_t pan, std::int32_t tilt,
                               std::int32_t zoom, Clock::time_point now) {
  Camera *c = nullptr;
  if (Status refused = accept(camera, c); refused != Status::Done)
    return {refused, 0};
  pan = std::clamp(pan, -kTopPanSpeed, kTopPanSpeed);
  tilt = std::clamp(tilt, -kTopTiltSpeed, kTopTiltSpeed);
  const std::int32_t result = api_.movePtz(c->instance, pan, tilt, zoom);
  // Only a change of speed may be coalesced; a stop must reach the camera.
  const bool stop = pan == 0 && tilt == 0 && zoom == 0;
  Outcome outcome = submit(*c, stop ? RequestKind::Stop : RequestKind::Move,
                           c->take(), "page", now);
  outcome.result = result;
  return outcome;
}

Console::Outcome Console::execute(int camera, std::int32_t command,
                                  std::int32_t value, Clock::time_point now) {
  Camera *c = nullptr;
  if (Status refused = accept(camera, c); refused != Status::Done)
    return {refused, 0};
  const std::int32_t result = api_.execute(c->instance, command, value);
  Outcome outcome = submit(*c, RequestKind::Ordered, c->take(), "page", now);
  outcome.result = result;
  return outcome;
}

Console::Outcome Console::event(int camera, const std::string &id,
                                const std::string &action,
                                Clock::time_point now) {
  Camera *c = nullptr;
  if (Status refused = accept(camera, c); refused != Status::Done)
    return {refused, 0};
  api_.handleEvent(c->instance, id.c_str(), action.c_str());
  return submit(*c, RequestKind::Ordered, c->take(), "page", now);
}

void Console::stop(int camera, const char *source, Clock::time_point now) {
  Camera *c = find(camera);
  if (c == nullptr)
    return;
  api_.movePtz(c->instance, 0, 0, 0);
  std::vector<Frame> frames = c->take();
  // A safety stop goes out even past the backlog limit.
  scheduler_.submit({camera, RequestKind::Stop, frames, source});
  watchdog_.requested(camera, frames, now);
}

void Console::stopAll(const char *source, Clock::time_point now) {
  for (int address : addresses_)
    stop(address, source, now);
}

void Console::close(Clock::time_point now) {
  if (closing_)
    return;
  closing_ = true;
  stopAll("shutdown", now);
}

bool Console::drained() const { return closing_ && idle(); }

bool Console::idle() const { return scheduler_.empty(); }

std::optional<DomeState> Console::dome(int camera, Clock::time_point now) {
  return line_.dome(camera, now);
}

Clock::time_point Console::tick(Clock::time_point now) {
  for (int camera : watchdog_.expired(now))
    stop(camera, "watchdog", now);

  bool sent = false;
  while (std::optional<Request> request = scheduler_.next(now)) {
    for (const Frame &frame : request->frames) {
      line_.send(frame, now);
      listener_.frameSent(request->camera, frame, line_.describe(frame),
                          request->source);
    }
    sent = true;
  }

  // The picture follows every frame at once and a moving dome ten times a
  // second, with one last picture when it comes to rest.
  if (sent || (domeMoving_ && now >= nextState_)) {
    bool moving = false;
    for (int address : addresses_) {
      if (std::optional<DomeState> state = line_.dome(address, now)) {
        listener_.domeChanged(address, *state);
        moving = moving || state->moving;
      }
    }
    domeMoving_ = moving;
    nextState_ = now + timing_.stateEvery;
  }

  Clock::time_point wake = Clock::time_point::max();
  if (std::optional<Clock::time_point> due = scheduler_.nextDue())
    wake = std::min(wake, std::max(*due, now));
  if (std::optional<Clock::time_point> expiry = watchdog_.nextExpiry())
    wake = std::min(wake, *expiry);
  if (domeMoving_)
    wake = std::min(wake, nextState_);
  return wake;
}

const char *Console::capabilities() const {
  return api_.getCapabilities(nullptr);
}

std::vector<std::string> Console::models() const {
  std::vector<std::string> names;
  const char *const *list = api_.getModelList(nullptr);
  for (; list != nullptr && *list != nullptr; ++list)
    names.emplace_back(*list);
  return names;
}

} // namespace ptzconsole
