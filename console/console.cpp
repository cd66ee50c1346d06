// The console's requests, checked against the document, queued for the
// line, and answered when the line has taken them.
#include "console.h"

#include "frame_vocabulary.h"

#include <algorithm>
#include <utility>

namespace console {
namespace {

bool all(const std::vector<Frame> &frames, hostcore::Motion motion) {
  return std::all_of(frames.begin(), frames.end(), [&](const Frame &frame) {
    return hostcore::motionOf(frame) == motion;
  });
}

// ptzhost refuses a driver whose document does not parse before a console
// is made; a test driver may give none, and then declares nothing.
hostcore::Capabilities readDocument(const DriverApi &api) {
  hostcore::Capabilities document;
  std::string error;
  if (api.getCapabilities != nullptr)
    hostcore::parseCapabilities(api.getCapabilities(nullptr), document, error);
  return document;
}

Console::Outcome outcome(Console::Status status, std::int32_t result,
                         Ticket ticket, std::string reason) {
  Console::Outcome out;
  out.status = status;
  out.result = result;
  out.ticket = ticket;
  out.reason = std::move(reason);
  return out;
}

} // namespace

Console::Console(const DriverApi &api, Listener &listener,
                 std::vector<int> addresses, Timing timing)
    : cameras_(api), listener_(listener), timing_(timing),
      addresses_(std::move(addresses)), document_(readDocument(api)),
      latches_(document_.buttons, addresses_),
      scheduler_(timing.frameTime, timing.backlog) {
  // A camera the driver makes no instance for is unknown to requests.
  for (int address : addresses_) {
    std::string error;
    cameras_.add(address, error);
  }
}

Console::Outcome Console::submit(const hostcore::Camera &camera,
                                 Request request, const hostcore::Call &call,
                                 const Requester &from, Clock::time_point now,
                                 std::optional<Axes> move) {
  request.camera = camera.address;
  if (!call.fault.empty())
    return outcome(Status::DriverFault, call.result, 0, call.fault);
  request.frames = call.frames;
  if (request.frames.empty()) {
    if (call.result == ZEVDLL_OK)
      return outcome(Status::Done, call.result, 0, {});
    return outcome(Status::Refused, call.result, 0, resultMeaning(call.result));
  }
  // A move's kind is what was asked: all zero is the stop, which must reach
  // the camera however busy the line is. Other requests' frames tell: focus
  // or iris 0 sends the all-stop too, and a lens drive gives way to a later
  // stop.
  if (move)
    request.kind = move->moving() ? RequestKind::Move : RequestKind::Stop;
  else if (all(request.frames, hostcore::Motion::Stopped))
    request.kind = RequestKind::Stop;
  else if (request.kind == RequestKind::Ordered &&
           all(request.frames, hostcore::Motion::Moving))
    request.kind = RequestKind::Drive;
  // A ticket is taken only by a request the line takes: every one taken is
  // answered once.
  const Ticket ticket = lastTicket_ + 1;
  request.tickets = {ticket};
  const std::vector<Frame> frames = request.frames;
  const std::optional<Latch> latch = request.latch;
  LineScheduler::Submitted submitted =
      scheduler_.submit(std::move(request), now);
  if (!submitted.accepted)
    return outcome(Status::LineBusy, call.result, 0, {});
  lastTicket_ = ticket;
  if (latch)
    latches_.asked(camera.address, latch->button, latch->on);
  const Holder holder{from.owner, from.lease.value_or(timing_.lease),
                      from.expiry};
  if (move)
    watchdog_.moved(camera.address, *move, from.named, now, holder);
  else
    watchdog_.requested(camera.address, frames, now, holder);
  for (Ticket superseded : submitted.superseded)
    listener_.answered(superseded, {Answer::Kind::Superseded, {}});
  return outcome(Status::Queued, call.result, ticket, {});
}

// A page's request: refused for an unknown camera, a closing console or a
// lost line, else the driver's call and its frames queued.
template <typename DriverCall>
Console::Outcome Console::request(int camera, RequestKind kind,
                                  const Requester &from, Clock::time_point now,
                                  DriverCall call, std::optional<Axes> move) {
  hostcore::Camera *c = cameras_.find(camera);
  if (c == nullptr)
    return outcome(Status::UnknownCamera, 0, 0, {});
  if (closing_)
    return outcome(Status::Closing, 0, 0, {});
  if (lineFailed())
    return outcome(Status::LineLost, 0, 0, {});
  Request request;
  request.kind = kind;
  request.source = from.source;
  const hostcore::Call made = call(*c, request);
  return submit(*c, std::move(request), made, from, now, move);
}

Console::Outcome Console::move(int camera, std::int32_t pan, std::int32_t tilt,
                               std::int32_t zoom, Clock::time_point now,
                               const Requester &from) {
  const Axes axes{std::clamp(pan, -kTopPanSpeed, kTopPanSpeed),
                  std::clamp(tilt, -kTopTiltSpeed, kTopTiltSpeed), zoom};
  return request(
      camera, RequestKind::Move, from, now,
      [&](hostcore::Camera &c, Request &) {
        return cameras_.move(c, axes.pan, axes.tilt, axes.zoom);
      },
      axes);
}

Console::Outcome Console::execute(int camera, std::int32_t command,
                                  std::int32_t value, Clock::time_point now,
                                  const Requester &from) {
  const bool preset =
      command == ZEVDLL_CMD_GOTO_PRESET || command == ZEVDLL_CMD_SET_PRESET;
  if (preset && cameras_.find(camera) != nullptr &&
      (value < document_.presetMin || value > document_.presetMax))
    return outcome(Status::Refused, ZEVDLL_OUT_OF_RANGE, 0,
                   "preset " + std::to_string(value) +
                       " is outside the document's range " +
                       std::to_string(document_.presetMin) + "-" +
                       std::to_string(document_.presetMax));
  return request(camera, RequestKind::Ordered, from, now,
                 [&](hostcore::Camera &c, Request &) {
                   return cameras_.execute(c, command, value);
                 });
}

std::optional<std::string>
Console::refusedEvent(const std::string &id, const std::string &action) const {
  if (document_.button(id) == nullptr)
    return "the driver declares no button '" + id + "'";
  if (action != "press" && action != "release")
    return "the action must be 'press' or 'release', not '" + action + "'";
  return std::nullopt;
}

Console::Outcome Console::event(int camera, const std::string &id,
                                const std::string &action,
                                Clock::time_point now, const Requester &from) {
  if (cameras_.find(camera) != nullptr)
    if (std::optional<std::string> refused = refusedEvent(id, action))
      return outcome(Status::Refused, 0, 0, *refused);
  Outcome queued = request(camera, RequestKind::Ordered, from, now,
                           [&](hostcore::Camera &c, Request &request) {
                             if (latches_.isLatched(id))
                               request.latch = Latch{id, action == "press"};
                             return cameras_.event(c, id, action);
                           });
  if (queued.status == Status::Queued && latches_.isLatched(id))
    queued.latched = action == "press";
  return queued;
}

Console::Outcome Console::toggle(int camera, const std::string &id,
                                 Clock::time_point now, const Requester &from) {
  if (cameras_.find(camera) != nullptr && !latches_.isLatched(id))
    return outcome(Status::Refused, 0, 0,
                   "'" + id + "' is not a latched button");
  return event(camera, id, latches_.wanted(camera, id) ? "release" : "press",
               now, from);
}

void Console::release(Owner owner, Clock::time_point now) {
  if (closing_)
    return; // every camera has its stop already
  for (int camera : watchdog_.ownedBy(owner))
    stop(camera, "page closed", now);
}

// A safety stop goes out even past the backlog limit; a lost line takes
// none.
void Console::stop(int camera, const char *source, Clock::time_point now) {
  hostcore::Camera *c = cameras_.find(camera);
  if (c == nullptr || lineFailed())
    return;
  Request request;
  request.kind = RequestKind::Stop;
  request.source = source;
  Requester from;
  from.source = source;
  submit(*c, std::move(request), cameras_.move(*c, 0, 0, 0), from, now, Axes{});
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

bool Console::drained() const { return closing_ && scheduler_.empty(); }

// The axes whose leases ran out stop; the others go on to their own, in
// the same name.
void Console::expire(Clock::time_point now) {
  for (const Expired &expired : watchdog_.expired(now)) {
    const Axes &left = expired.left;
    if (!left.moving()) {
      stop(expired.camera, expired.source.c_str(), now);
      continue;
    }
    const Requester rest{expired.source, timing_.lease, expired.owner,
                         Named{!left.panTiltMoving(), !left.zoomMoving()},
                         expired.source};
    // A full backlog may turn the move away, never the all-stop.
    if (move(expired.camera, left.pan, left.tilt, left.zoom, now, rest)
            .status != Status::Queued)
      stop(expired.camera, expired.source.c_str(), now);
  }
}

std::optional<Request> Console::due(Clock::time_point now) {
  if (lineFailed())
    return std::nullopt;
  expire(now);
  return scheduler_.next(now);
}

void Console::written(const Request &request) {
  for (const Frame &frame : request.frames)
    listener_.frameSent(request.camera, frame, hostcore::meaningOf(frame),
                        request.source);
  if (request.latch && latches_.written(request.camera, request.latch->button,
                                        request.latch->on))
    listener_.latched(request.camera, request.latch->button, request.latch->on);
  for (Ticket ticket : request.tickets)
    listener_.answered(ticket, {Answer::Kind::Written, {}});
}

void Console::fail(const Request &request, const std::string &reason) {
  if (request.latch)
    latches_.dropped(request.camera, request.latch->button);
  for (Ticket ticket : request.tickets)
    listener_.answered(ticket, {Answer::Kind::LineLost, reason});
}

void Console::cutShort(const Request &request, const std::string &reason) {
  fail(request, reason);
}

void Console::lineLost(const std::string &reason, const Request *inFlight) {
  lineError_ = reason.empty() ? "the line failed" : reason;
  watchdog_.clear();
  if (inFlight != nullptr)
    fail(*inFlight, lineError_);
  for (const Request &request : scheduler_.clear())
    fail(request, lineError_);
}

void Console::lineBack(Clock::time_point now) {
  lineError_.clear();
  stopAll("line back", now);
}

std::optional<Clock::time_point> Console::wake() const {
  if (lineFailed())
    return std::nullopt;
  std::optional<Clock::time_point> wake = scheduler_.nextDue();
  if (std::optional<Clock::time_point> expiry = watchdog_.nextExpiry())
    wake = wake ? std::min(*wake, *expiry) : *expiry;
  return wake;
}

const char *Console::capabilities() const {
  const DriverApi &api = cameras_.api();
  return api.getCapabilities != nullptr ? api.getCapabilities(nullptr)
                                        : nullptr;
}

std::vector<std::string> Console::models() const {
  std::vector<std::string> names;
  const char *const *list = cameras_.api().getModelList(nullptr);
  for (; list != nullptr && *list != nullptr; ++list)
    names.emplace_back(*list);
  return names;
}

} // namespace console
