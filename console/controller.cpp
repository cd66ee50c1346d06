// Commands to the console, answers and events from it, on the event loop.
#include "controller.h"

#include "capabilities.h"
#include "frame_vocabulary.h"

#include <ostream>
#include <utility>

namespace ptzconsole {
namespace {

using nlohmann::json;

json pictureJson(const DomeState &state) {
  return {{"type", "dome"},     {"camera", state.camera}, {"pan", state.pan},
          {"tilt", state.tilt}, {"zoom", state.zoom},     {"aux", state.aux},
          {"menu", state.menu}, {"moving", state.moving}};
}

json latchedJson(int camera, const std::string &button, bool on) {
  return {
      {"type", "latched"}, {"camera", camera}, {"button", button}, {"on", on}};
}

Result refusal(const Console::Outcome &outcome, const std::string &lineError) {
  switch (outcome.status) {
  case Console::Status::Refused:
    return {400, {{"error", outcome.reason}, {"result", outcome.result}}};
  case Console::Status::UnknownCamera:
    return {404, {{"error", "no such camera"}}};
  case Console::Status::LineBusy:
    return {503, {{"error", "the line is busy; try again"}}};
  case Console::Status::Closing:
    return {503, {{"error", "the console is shutting down"}}};
  case Console::Status::LineLost:
    return {503, {{"error", "line lost: " + lineError}, {"line", "lost"}}};
  case Console::Status::DriverFault:
    return {500, {{"error", outcome.reason + "; nothing was sent"}}};
  case Console::Status::Queued:
  case Console::Status::Done:
    break;
  }
  return {500, {{"error", "no answer"}}};
}

} // namespace

Controller::Controller(boost::asio::io_context &loop,
                       const ServeOptions &options, const DriverApi &api,
                       std::unique_ptr<FrameSink> line, LineOpener reopen,
                       EventHub &hub, std::ostream &out, std::ostream &err)
    : options_(options), hub_(hub), out_(out), err_(err),
      console_(api, *this, options.addresses, Timing{options.frameTime}),
      link_(loop, console_, std::move(line), std::move(reopen),
            {[this](const std::vector<DomeState> &states) { pictures(states); },
             [this] { lineChanged(); }}),
      extensionWake_(loop) {}

Console::Outcome Controller::run(const Command &command, int camera,
                                 Owner owner) {
  const Clock::time_point now = Clock::now();
  const Requester from{"page", {}, owner};
  switch (command.kind) {
  case Command::Kind::Move:
    return console_.move(camera, command.pan, command.tilt, command.zoom, now,
                         from);
  case Command::Kind::Execute:
    return console_.execute(camera, command.command, command.value, now, from);
  case Command::Kind::Event:
    return console_.event(camera, command.id, command.action, now, from);
  case Command::Kind::Toggle:
    return console_.toggle(camera, command.id, now, from);
  }
  return {};
}

void Controller::submit(const Command &command, Owner owner, Answerer answer) {
  const int camera = command.camera.value_or(console_.addresses().front());
  const Console::Outcome outcome = run(command, camera, owner);
  Result done{
      200,
      {{"result", outcome.result}, {"meaning", resultMeaning(outcome.result)}}};
  if (outcome.latched)
    done.body["on"] = *outcome.latched;
  if (outcome.status == Console::Status::Queued) {
    pending_[outcome.ticket] = {std::move(answer), std::move(done)};
    link_.pump();
  } else if (outcome.status == Console::Status::Done) {
    answer(done);
  } else {
    answer(refusal(outcome, console_.lineError()));
  }
}

void Controller::release(Owner owner) {
  console_.release(owner, Clock::now());
  link_.pump();
}

void Controller::answered(Ticket ticket, const Answer &answer) {
  auto it = pending_.find(ticket);
  if (it == pending_.end()) {
    answeredHeld(ticket, answer);
    return;
  }
  Pending pending = std::move(it->second);
  pending_.erase(it);
  switch (answer.kind) {
  case Answer::Kind::Written:
    return pending.answer(pending.done);
  case Answer::Kind::Superseded:
    return pending.answer(
        {409,
         {{"error", "a later stop for this camera came first: not sent"},
          {"superseded", true}}});
  case Answer::Kind::LineLost:
    return pending.answer(
        {503, {{"error", "line lost: " + answer.reason}, {"line", "lost"}}});
  }
}

void Controller::frameSent(int camera, const Frame &frame,
                           const std::string &meaning,
                           const std::string &source) {
  const std::string bytes = hostcore::hexOf(frame);
  if (!options_.quiet) {
    out_ << bytes << "  " << meaning;
    if (source != "page")
      out_ << "  (" << source << ")";
    out_ << std::endl;
  }
  hub_.publish(json{
      {"type", "frame"},
      {"camera", camera},
      {"hex", bytes},
      {"meaning", meaning},
      {"source",
       source}}.dump());
}

void Controller::latched(int camera, const std::string &button, bool on) {
  hub_.publish(latchedJson(camera, button, on).dump());
}

void Controller::pictures(const std::vector<DomeState> &states) {
  for (const DomeState &state : states) {
    std::string text = pictureJson(state).dump();
    lastPicture_[state.camera] = text;
    hub_.publish(std::move(text));
  }
}

json Controller::lineJson() const {
  json line{{"type", "line"}, {"state", "ok"}};
  if (console_.lineFailed()) {
    line["state"] = "lost";
    line["reason"] = console_.lineError();
    line["message"] = "line lost: " + console_.lineError();
    if (!link_.reopenError().empty())
      line["reopen"] = link_.reopenError();
  }
  return line;
}

void Controller::lineChanged() {
  if (console_.lineFailed())
    err_ << "ptzhost serve: line lost: " << console_.lineError()
         << "; reopening it every second" << std::endl;
  else
    err_ << "ptzhost serve: the line is back" << std::endl;
  hub_.publish(lineJson().dump());
}

// What the page builds itself from: every number it sends or checks comes
// from the driver's tables, its host header, its capabilities document
// and the dome model, never from the page's own text.
json Controller::session() const {
  const Timing &timing = console_.timing();
  const hostcore::Capabilities &document = console_.document();
  json latched = json::object();
  for (int address : console_.addresses())
    latched[std::to_string(address)] = console_.latches(address);
  json line = lineJson();
  line.erase("type");
  return {
      {"models", console_.models()},
      {"cameras", console_.addresses()},
      {"virtual", link_.showsDomes()},
      {"topPan", kTopPanSpeed},
      {"topTilt", kTopTiltSpeed},
      {"commands",
       {{"focus", ZEVDLL_CMD_FOCUS},
        {"iris", ZEVDLL_CMD_IRIS},
        {"gotoPreset", ZEVDLL_CMD_GOTO_PRESET},
        {"setPreset", ZEVDLL_CMD_SET_PRESET}}},
      {"presets", {{"min", document.presetMin}, {"max", document.presetMax}}},
      {"auxOutputs", PTZDOME_AUX_OUTPUTS},
      {"renewMs", timing.renewEvery.count()},
      {"leaseMs", timing.lease.count()},
      {"latched", latched},
      {"line", line},
      {"socket", "/api/socket"}};
}

std::vector<std::string> Controller::greeting() const {
  std::vector<std::string> events{json{{"type", "hello"}}.dump(),
                                  lineJson().dump()};
  for (int address : console_.addresses())
    for (const auto &[button, on] : console_.latches(address))
      events.push_back(latchedJson(address, button, on).dump());
  for (const auto &entry : lastPicture_)
    events.push_back(entry.second);
  return events;
}

void Controller::extension(const HttpRequest &request,
                           std::function<void(HttpResponse)> respond) {
  Held held;
  held.first = console_.lastTicket();
  held.respond = std::move(respond);
  held_.push_back(std::move(held));
  HttpResponse response = options_.extension->handle(console_, request);
  // Still the last: an older one answered meanwhile leaves, none comes.
  held_.back().response = std::move(response);
  held_.back().last = console_.lastTicket();
  answerIfDone(held_.size() - 1);
  tickExtension();
}

// Answers the held request once its every ticket is.
void Controller::answerIfDone(std::size_t index) {
  const Held &held = held_[index];
  if (held.answered != held.last - held.first)
    return;
  Held done = std::move(held_[index]);
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
  done.respond(done.lost.empty() ? std::move(done.response)
                                 : options_.extension->lineLost(done.lost));
}

void Controller::answeredHeld(Ticket ticket, const Answer &answer) {
  for (std::size_t i = 0; i < held_.size(); ++i) {
    Held &held = held_[i];
    if (ticket <= held.first || ticket > held.last)
      continue;
    if (answer.kind == Answer::Kind::LineLost && held.lost.empty())
      held.lost = answer.reason;
    ++held.answered;
    return answerIfDone(i);
  }
}

void Controller::started(const std::string &host, int port) {
  if (options_.extension == nullptr)
    return;
  options_.extension->started(host, port);
  tickExtension();
}

// The extension's own deadlines (a move's timeout) come due on the loop;
// what it queued goes to the line at once.
void Controller::tickExtension() {
  const std::optional<Clock::time_point> next =
      options_.extension->tick(console_, Clock::now());
  link_.pump();
  extensionWake_.cancel();
  if (!next)
    return;
  extensionWake_.expires_at(*next);
  extensionWake_.async_wait([this](boost::system::error_code error) {
    if (!error)
      tickExtension();
  });
}

void Controller::stopAll(const char *source, std::function<void()> done) {
  console_.stopAll(source, Clock::now());
  link_.whenIdle(std::move(done));
}

void Controller::shutdown(std::function<void()> done) {
  extensionWake_.cancel();
  if (options_.extension != nullptr)
    options_.extension->stopping();
  console_.close(Clock::now());
  link_.finish(std::move(done));
}

} // namespace ptzconsole
