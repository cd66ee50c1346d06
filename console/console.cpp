// The console's requests, checked against the document, queued for the
// line, and answered when the line has taken them.
#include "console.h"

#include "frame_vocabulary.h"
#include "speed.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace console {

std::int32_t topPanSpeed() { return pelco::kTopPanSpeed; }
std::int32_t topTiltSpeed() { return pelco::kTopTiltSpeed; }

namespace {

using common::Intent;

// ptzhost refuses a driver whose document does not parse before a console
// is made; a test driver may give none, and then declares nothing.
hostcore::Capabilities readDocument(const DriverApi &api) {
  hostcore::Capabilities document;
  std::string error;
  if (api.getCapabilities != nullptr)
    hostcore::parseCapabilities(api.getCapabilities(nullptr), document, error);
  return document;
}

Admission answer(Status status, std::int32_t result = 0,
                 std::string reason = {}) {
  Admission out;
  out.answer.status = status;
  out.answer.result = result;
  out.answer.reason = std::move(reason);
  return out;
}

// Its place on the line, from what was asked: a stop must reach the camera
// however busy the line is, a motion gives way to a later stop, and a move
// waiting is replaced by the next.
TransmissionKind kindOf(const Intent &intent) {
  switch (hostcore::effectOf(intent)) {
  case hostcore::Effect::Ends:
    return TransmissionKind::Stop;
  case hostcore::Effect::Starts:
    return std::holds_alternative<common::MoveIntent>(intent)
               ? TransmissionKind::Move
               : TransmissionKind::Drive;
  case hostcore::Effect::Keeps:
    break;
  }
  return TransmissionKind::Ordered;
}

// What ends a leased motion, in the frame log: the page's watchdog, or the
// requester's own timeout.
std::string expiryOf(const common::Source &source) {
  return source.name == "page" ? "watchdog" : source.name + " timeout";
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

std::optional<std::string>
Console::refused(const common::Intent &intent) const {
  if (const auto *preset = std::get_if<common::PresetIntent>(&intent)) {
    if (preset->number < document_.presetMin ||
        preset->number > document_.presetMax)
      return "preset " + std::to_string(preset->number) +
             " is outside the document's range " +
             std::to_string(document_.presetMin) + "-" +
             std::to_string(document_.presetMax);
  } else if (const auto *button = std::get_if<common::ButtonIntent>(&intent)) {
    if (document_.button(button->id) == nullptr)
      return "the driver declares no button '" + button->id + "'";
  } else if (const auto *toggle = std::get_if<common::ToggleIntent>(&intent)) {
    if (!latches_.isLatched(toggle->id))
      return "'" + toggle->id + "' is not a latched button";
  }
  return std::nullopt;
}

Intent Console::resolved(int camera, const Intent &intent) const {
  if (const auto *toggle = std::get_if<common::ToggleIntent>(&intent))
    return common::ButtonIntent{toggle->id,
                                !latches_.wanted(camera, toggle->id)};
  if (const auto *move = std::get_if<common::MoveIntent>(&intent)) {
    // Larger speeds gain nothing and overflow the scaling.
    common::MoveIntent kept = *move;
    kept.axes.pan = std::clamp(kept.axes.pan, -topPanSpeed(), topPanSpeed());
    kept.axes.tilt =
        std::clamp(kept.axes.tilt, -topTiltSpeed(), topTiltSpeed());
    return kept;
  }
  return intent;
}

// Refused for an unknown camera, what the document does not allow, a
// closing console or a lost line; else the driver's call and its frames
// queued.
Admission Console::submit(const Request &request, Clock::time_point now) {
  const int camera = request.camera.value_or(addresses_.front());
  hostcore::Camera *c = cameras_.find(camera);
  if (c == nullptr)
    return answer(Status::UnknownCamera);
  if (std::optional<std::string> why = refused(request.intent))
    return answer(Status::Refused,
                  std::holds_alternative<common::PresetIntent>(request.intent)
                      ? ZEVDLL_OUT_OF_RANGE
                      : 0,
                  *why);
  if (closing_)
    return answer(Status::Closing);
  if (lineFailed())
    return answer(Status::LineLost, 0, lineError_);
  return queue(*c, request, resolved(camera, request.intent),
               expiryOf(request.source), now);
}

Admission Console::queue(hostcore::Camera &camera, const Request &request,
                         const Intent &intent, const std::string &expiry,
                         Clock::time_point now) {
  const hostcore::DriverOutput call = cameras_.call(camera, intent);
  if (!call.fault.empty())
    return answer(Status::DriverFault, call.result, call.fault);
  if (call.frames.empty())
    return call.result == ZEVDLL_OK ? answer(Status::Done, call.result)
                                    : answer(Status::Refused, call.result,
                                             resultMeaning(call.result));
  Transmission queued;
  queued.camera = camera.address;
  queued.kind = kindOf(intent);
  queued.frames = call.frames;
  queued.source = request.source.name;
  queued.by = request.source.text();
  const auto *button = std::get_if<common::ButtonIntent>(&intent);
  if (button != nullptr && latches_.isLatched(button->id))
    queued.latch = Latch{button->id, button->press};
  // A ticket is taken only by a request the line takes: every one taken is
  // answered once.
  const Ticket ticket = lastTicket_ + 1;
  queued.tickets = {ticket};
  const std::optional<Latch> latch = queued.latch;
  LineScheduler::Submitted submitted =
      scheduler_.submit(std::move(queued), now);
  if (!submitted.accepted)
    return answer(Status::LineBusy, call.result);
  lastTicket_ = ticket;
  if (latch)
    latches_.asked(camera.address, latch->button, latch->on);
  lease(camera.address, request, intent, expiry, now);
  for (Ticket superseded : submitted.superseded)
    listener_.answered(superseded, {Status::Superseded, 0, {}, {}});
  Admission taken = answer(Status::Done, call.result);
  taken.ticket = ticket;
  if (latch)
    taken.answer.latched = latch->on;
  return taken;
}

void Console::lease(int camera, const Request &request, const Intent &intent,
                    const std::string &expiry, Clock::time_point now) {
  const Holder holder{request.owner, request.lease.value_or(timing_.lease),
                      expiry};
  if (const auto *move = std::get_if<common::MoveIntent>(&intent))
    watchdog_.moved(camera, move->axes, move->named, now, holder);
  else
    watchdog_.requested(camera, hostcore::effectOf(intent), now, holder);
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
  request.camera = camera;
  request.source.name = source;
  queue(*c, request, common::StopIntent{}, source, now);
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
    hostcore::Camera *c = cameras_.find(expired.camera);
    if (!left.moving() || c == nullptr) {
      stop(expired.camera, expired.source.c_str(), now);
      continue;
    }
    Request rest;
    rest.camera = expired.camera;
    rest.intent = common::MoveIntent{
        left, Named{!left.panTiltMoving(), !left.zoomMoving()}};
    rest.lease = timing_.lease;
    rest.source.name = expired.source;
    rest.owner = expired.owner;
    // A full backlog may turn the move away, never the all-stop.
    if (queue(*c, rest, rest.intent, expired.source, now).ticket == 0)
      stop(expired.camera, expired.source.c_str(), now);
  }
}

std::optional<Transmission> Console::due(Clock::time_point now) {
  if (lineFailed())
    return std::nullopt;
  expire(now);
  return scheduler_.next(now);
}

void Console::written(const Transmission &request) {
  listener_.written(request);
  for (const Frame &frame : request.frames)
    listener_.frameSent(request, frame, hostcore::meaningOf(frame));
  if (request.latch && latches_.written(request.camera, request.latch->button,
                                        request.latch->on))
    listener_.latched(request.camera, request.latch->button, request.latch->on);
  for (Ticket ticket : request.tickets)
    listener_.answered(ticket, {Status::Done, 0, {}, {}});
}

void Console::fail(const Transmission &request, const std::string &reason) {
  if (request.latch)
    latches_.dropped(request.camera, request.latch->button);
  for (Ticket ticket : request.tickets)
    listener_.answered(ticket, {Status::LineLost, 0, reason, {}});
}

void Console::cutShort(const Transmission &request, const std::string &reason,
                       Clock::time_point now) {
  fail(request, reason);
  // The write cut short may have been that camera's own stop (a device
  // gone, not only a write held back): it gets its chance again.
  if (closing_)
    stop(request.camera, "shutdown", now);
}

void Console::lineLost(const std::string &reason,
                       const Transmission *inFlight) {
  lineError_ = reason.empty() ? "the line failed" : reason;
  watchdog_.clear();
  if (inFlight != nullptr)
    fail(*inFlight, lineError_);
  for (const Transmission &request : scheduler_.clear())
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
