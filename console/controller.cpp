// Commands to the console, answers and events from it, on the event loop.
#include "controller.h"

#include "capabilities.h"
#include "frame_vocabulary.h"
#include "preset_names.h"
#include "process_memory.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace console {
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

} // namespace

Controller::Controller(boost::asio::io_context &loop,
                       const ServeOptions &options, const DriverApi &api,
                       std::vector<LineAccess> lines, EventHub &hub,
                       std::ostream &out, common::Log &log)
    : options_(options), hub_(hub), out_(out), log_(log),
      console_(api, *this, options.lines.front().addresses,
               Timing{options.lines.front().frameTime}),
      link_(loop, console_, std::move(lines.front().sink),
            std::move(lines.front().reopen),
            {[this](const std::vector<DomeState> &states) { pictures(states); },
             [this] { lineChanged(); }}),
      requests_(log) {}

// A preset stored with the gateway's store: its name is kept first, and
// put back as it was when the dome does not take the preset.
void Controller::submit(const Request &request, Answerer answer) {
  const auto *preset = std::get_if<common::PresetIntent>(&request.intent);
  if (preset == nullptr || !preset->store || options_.presets == nullptr)
    return admit(request, std::move(answer));
  const int camera = request.camera.value_or(console_.addresses().front());
  if (!hasCamera(camera) || preset->number < console_.document().presetMin ||
      preset->number > console_.document().presetMax)
    return admit(request, std::move(answer)); // refused as it stands
  std::optional<std::string> before;
  std::string error;
  if (!options_.presets->keep(camera, preset->number, preset->name, before,
                              error))
    return answer({Status::DriverFault,
                   0,
                   "the preset's name could not be kept: " + error,
                   {}});
  admit(request, [this, camera, number = preset->number, before,
                  answer = std::move(answer)](const Answer &how) {
    if (how.status != Status::Done)
      options_.presets->restore(camera, number, before);
    answer(how);
  });
}

json Controller::presets(int camera) const {
  json listed = json::array();
  if (options_.presets != nullptr)
    for (const auto &[number, name] : options_.presets->listed(camera))
      listed.push_back({{"number", number}, {"name", name}});
  return {{"camera", camera}, {"presets", listed}};
}

void Controller::admit(const Request &request, Answerer answer) {
  const Admission taken = console_.submit(request, Clock::now());
  if (taken.ticket == 0)
    return answer(taken.answer);
  // Filled in one by one: mingw-w64's GCC at -O3 takes the braced
  // temporary's string for uninitialized.
  Waiting waiting;
  waiting.first = taken.ticket - 1;
  waiting.last = taken.ticket;
  waiting.answer = [answer = std::move(answer),
                    done = taken.answer](const Answer &how) {
    answer(how.status == Status::Done ? done : how);
  };
  wait(std::move(waiting));
  link_.pump();
}

void Controller::release(Owner owner) {
  console_.release(owner, Clock::now());
  link_.pump();
}

void Controller::wait(Waiting waiting) {
  if (waiting.last == waiting.first) // nothing queued: nothing to wait for
    return waiting.answer(waiting.worst);
  const Ticket last = waiting.last;
  answerIfDone(waiting_.emplace(last, std::move(waiting)).first);
}

void Controller::answerIfDone(WaitingMap::iterator it) {
  const Waiting &waiting = it->second;
  if (waiting.answered != waiting.last - waiting.first)
    return;
  Waiting done = std::move(it->second);
  waiting_.erase(it);
  done.answer(done.worst);
}

void Controller::answered(Ticket ticket, const Answer &answer) {
  const auto it = waiting_.lower_bound(ticket);
  if (it == waiting_.end() || ticket <= it->second.first)
    return;
  Answer &worst = it->second.worst;
  if (answer.status == Status::LineLost ? worst.status != Status::LineLost
                                        : worst.status == Status::Done)
    worst = answer;
  ++it->second.answered;
  answerIfDone(it);
}

void Controller::written(const Transmission &sent) {
  requests_.written(sent, sent.by.empty() ? sent.source : sent.by,
                    Clock::now());
}

void Controller::frameSent(const Transmission &request, const Frame &frame,
                           const std::string &meaning) {
  metrics_.frameWritten(request.camera, request.kind);
  const std::string bytes = hostcore::hexOf(frame);
  if (log_.shows(common::LogLevel::Debug)) {
    out_ << bytes << "  " << meaning;
    if (request.source != "page")
      out_ << "  (" << request.source << ")";
    out_ << std::endl;
  }
  hub_.publish(json{{"type", "frame"},
                    {"camera", request.camera},
                    {"hex", bytes},
                    {"meaning", meaning},
                    {"source", request.source}}
                   .dump());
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

std::string Controller::lineError() const {
  const std::string &again = link_.lastChanceError();
  return console_.lineError() +
         (again.empty() ? "" : "; a new connection failed: " + again);
}

void Controller::lineChanged() {
  if (console_.lineFailed()) {
    // A server that is ending reopens nothing: its last words say it.
    if (!console_.closed())
      log_.error("ptzhost serve: line lost: " + console_.lineError() +
                 "; reopening it every second");
  } else {
    metrics_.lineReopened();
    log_.warning("ptzhost serve: the line is back");
  }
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
  json names = json::object();
  for (const auto &[address, name] : options_.names)
    names[std::to_string(address)] = name;
  return {{"models", console_.models()},
          {"cameras", console_.addresses()},
          {"names", names},
          {"virtual", link_.showsDomes()},
          {"topPan", topPanSpeed()},
          {"topTilt", topTiltSpeed()},
          {"commands",
           {{"focus", ZEVDLL_CMD_FOCUS},
            {"iris", ZEVDLL_CMD_IRIS},
            {"gotoPreset", ZEVDLL_CMD_GOTO_PRESET},
            {"setPreset", ZEVDLL_CMD_SET_PRESET}}},
          {"presets",
           {{"min", document.presetMin},
            {"max", document.presetMax},
            {"named", options_.presets != nullptr}}},
          {"auxOutputs", PTZDOME_AUX_OUTPUTS},
          {"renewMs", timing.renewEvery.count()},
          {"leaseMs", timing.lease.count()},
          {"latched", latched},
          {"line", line},
          {"socket", "/api/socket"}};
}

std::string Controller::metricsText(std::size_t connections) const {
  Metrics::Gauges gauges;
  gauges.lineUp = !console_.lineFailed();
  gauges.queuedFrames = console_.queuedFrames();
  gauges.connections = connections;
  gauges.residentBytes = platform::residentBytes();
  gauges.peerMessages = log_.peerMessages();
  return metrics_.text(gauges);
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

// The extension handles the request whole before anything else runs, so
// the tickets taken meanwhile are all its own; those answered meanwhile (a
// stop it sent superseding its own move) are counted once it is known.
void Controller::extension(const HttpRequest &request,
                           std::function<void(HttpResponse)> respond) {
  const Ticket first = console_.lastTicket();
  const Ticket open = std::numeric_limits<Ticket>::max();
  waiting_.emplace(open, Waiting{first, open, 0, {}, {}});
  HttpResponse response = options_.extension->handle(console_, request);
  Waiting waiting = std::move(waiting_.at(open));
  waiting_.erase(open);
  waiting.last = console_.lastTicket();
  waiting.answer = [this, respond = std::move(respond),
                    response = std::move(response)](const Answer &how) {
    respond(how.status == Status::LineLost
                ? options_.extension->lineLost(how.reason)
                : response);
  };
  wait(std::move(waiting));
  link_.pump(); // what it queued, and the leases it took
}

void Controller::started(const std::string &host, int port) const {
  if (options_.extension == nullptr)
    return;
  options_.extension->started(host, port);
}

void Controller::stopAll(const char *source, std::function<void()> done) {
  console_.stopAll(source, Clock::now());
  link_.whenIdle(std::move(done));
}

void Controller::shutdown(std::function<void()> done) {
  if (options_.extension != nullptr)
    options_.extension->stopping();
  console_.close(Clock::now());
  link_.finish(std::move(done));
}

} // namespace console
