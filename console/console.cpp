// The console's requests, its line and its pictures of the domes.
#include "console.h"

#include "frame_vocabulary.h"

#include <algorithm>
#include <utility>

namespace ptzconsole {
namespace {

// The line carries whole frames only; the driver sends nothing else.
std::vector<Frame> wholeFrames(const std::vector<hostcore::Bytes> &sent) {
  std::vector<Frame> frames;
  for (const hostcore::Bytes &bytes : sent) {
    if (bytes.size() != hostcore::kFrameSize)
      continue;
    Frame frame{};
    std::copy(bytes.begin(), bytes.end(), frame.begin());
    frames.push_back(frame);
  }
  return frames;
}

DomeState pictureOf(const ptzdome_state &state) {
  DomeState out;
  out.pan = state.pan;
  out.tilt = state.tilt;
  out.zoom = state.zoom;
  std::copy(std::begin(state.aux), std::end(state.aux), out.aux.begin());
  out.menu = state.menu_open;
  out.moving = state.pan_rate != 0 || state.tilt_rate != 0 ||
               state.zoom_drive != 0 || state.preset_target >= 0;
  return out;
}

} // namespace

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

Console::Console(const DriverApi &api, FrameSink &sink, Listener &listener,
                 std::vector<int> addresses, Timing timing)
    : cameras_(api), sink_(sink), listener_(listener), timing_(timing),
      addresses_(std::move(addresses)),
      scheduler_(timing.frameTime, timing.backlog), watchdog_(timing.lease) {
  // A camera the driver makes no instance for is unknown to requests.
  for (int address : addresses_) {
    std::string error;
    cameras_.add(address, error);
  }
}

Console::Outcome Console::submit(const hostcore::Camera &camera,
                                 RequestKind kind, const hostcore::Call &call,
                                 const char *source, Clock::time_point now) {
  std::vector<Frame> frames = wholeFrames(call.frames);
  if (frames.empty())
    return {Status::Done, call.result};
  // The page's stop, and focus or iris 0, must reach the camera however
  // busy the line is.
  if (std::all_of(frames.begin(), frames.end(), [](const Frame &frame) {
        return hostcore::motionOf(frame) == hostcore::Motion::Stopped;
      }))
    kind = RequestKind::Stop;
  if (!scheduler_.submit({camera.address, kind, frames, source, {}, {}})
           .accepted)
    return {Status::LineBusy, call.result};
  watchdog_.requested(camera.address, frames, now);
  return {Status::Done, call.result};
}

// A page's request: refused for an unknown camera or a closing console,
// else the driver's call and its frames queued.
template <typename DriverCall>
Console::Outcome Console::fromPage(int camera, RequestKind kind,
                                   Clock::time_point now, DriverCall call) {
  hostcore::Camera *c = cameras_.find(camera);
  if (c == nullptr)
    return {Status::UnknownCamera, 0};
  if (closing_)
    return {Status::Closing, 0};
  return submit(*c, kind, call(*c), "page", now);
}

Console::Outcome Console::move(int camera, std::int32_t pan, std::int32_t tilt,
                               std::int32_t zoom, Clock::time_point now) {
  pan = std::clamp(pan, -kTopPanSpeed, kTopPanSpeed);
  tilt = std::clamp(tilt, -kTopTiltSpeed, kTopTiltSpeed);
  // Only a change of speed may be coalesced; a stop must reach the camera.
  const bool stop = pan == 0 && tilt == 0 && zoom == 0;
  return fromPage(
      camera, stop ? RequestKind::Stop : RequestKind::Move, now,
      [&](hostcore::Camera &c) { return cameras_.move(c, pan, tilt, zoom); });
}

Console::Outcome Console::execute(int camera, std::int32_t command,
                                  std::int32_t value, Clock::time_point now) {
  return fromPage(camera, RequestKind::Ordered, now, [&](hostcore::Camera &c) {
    return cameras_.execute(c, command, value);
  });
}

Console::Outcome Console::event(int camera, const std::string &id,
                                const std::string &action,
                                Clock::time_point now) {
  return fromPage(camera, RequestKind::Ordered, now, [&](hostcore::Camera &c) {
    return cameras_.event(c, id, action);
  });
}

// A safety stop goes out even past the backlog limit.
void Console::stop(int camera, const char *source, Clock::time_point now) {
  if (hostcore::Camera *c = cameras_.find(camera))
    submit(*c, RequestKind::Stop, cameras_.move(*c, 0, 0, 0), source, now);
}

void Console::close(Clock::time_point now) {
  if (closing_)
    return;
  closing_ = true;
  for (int address : addresses_)
    stop(address, "shutdown", now);
}

bool Console::drained() const { return closing_ && scheduler_.empty(); }

std::optional<DomeState> Console::dome(int camera) {
  // The driver puts the configured address minus 1 on the wire.
  const std::optional<ptzdome_state> state =
      sink_.dome(static_cast<std::uint8_t>(camera - 1));
  if (!state)
    return std::nullopt;
  return pictureOf(*state);
}

bool Console::sendDue(Clock::time_point now) {
  bool sent = false;
  while (!lineFailed()) {
    std::optional<Request> request = scheduler_.next(now);
    if (!request)
      break;
    for (const Frame &frame : request->frames) {
      std::string error;
      if (!sink_.send(frame.data(), frame.size(), error)) {
        lineError_ = error.empty() ? "the line failed" : error;
        return sent;
      }
      listener_.frameSent(request->camera, frame, hostcore::meaningOf(frame),
                          request->source);
    }
    sent = true;
  }
  return sent;
}

// The picture follows every frame at once and a moving dome ten times a
// second, with one last picture when it comes to rest.
void Console::reportDomes(bool sent, Clock::time_point now) {
  if (!sent && !(domeMoving_ && now >= nextState_))
    return;
  bool moving = false;
  for (int address : addresses_) {
    if (std::optional<DomeState> state = dome(address)) {
      listener_.domeChanged(address, *state);
      moving = moving || state->moving;
    }
  }
  domeMoving_ = moving;
  nextState_ = now + timing_.stateEvery;
}

Clock::time_point Console::tick(Clock::time_point now) {
  for (int camera : watchdog_.expired(now))
    stop(camera, "watchdog", now);
  reportDomes(sendDue(now), now);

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
  return cameras_.api().getCapabilities(nullptr);
}

std::vector<std::string> Console::models() const {
  std::vector<std::string> names;
  const char *const *list = cameras_.api().getModelList(nullptr);
  for (; list != nullptr && *list != nullptr; ++list)
    names.emplace_back(*list);
  return names;
}

} // namespace ptzconsole
