// Commands to the lines' consoles, answers and events from them, on the
// event loop.
#include "controller.h"

#include "camera_id.h"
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

// Calls done once it has been called `count` times: one call for each line.
std::function<void()> afterEach(std::size_t count, std::function<void()> done) {
  auto left = std::make_shared<std::size_t>(count);
  auto whole = std::make_shared<std::function<void()>>(std::move(done));
  return [left, whole] {
    if (--*left == 0)
      (*whole)();
  };
}

} // namespace

Controller::Controller(boost::asio::io_context &loop,
                       const ServeOptions &options, const DriverApi &api,
                       std::vector<LineAccess> lines, EventHub &hub,
                       std::ostream &out, common::Log &log)
    : options_(options), hub_(hub), out_(out), log_(log) {
  const bool named = options.lines.size() > 1;
  for (std::size_t i = 0; i < options.lines.size(); ++i)
    lines_.push_back(std::make_unique<LineUnit>(
        loop, api, static_cast<int>(i), options.lines[i], named,
        std::move(lines.at(i)), log, reports()));
}

LineUnit::Reports Controller::reports() {
  return {[this](const LineUnit &line, const Transmission &request,
                 const Frame &frame, const std::string &meaning) {
            frameSent(line, request, frame, meaning);
          },
          [this](int camera, const std::string &button, bool on) {
            hub_.publish(latchedJson(camera, button, on).dump());
          },
          [this](const std::vector<DomeState> &states) { pictures(states); },
          [this](const LineUnit &line) { lineChanged(line); }};
}

LineUnit *Controller::lineOf(int camera, int &address) const {
  const int index = common::lineIndexOf(camera);
  if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
    return nullptr;
  address = common::addressOf(camera);
  LineUnit *line = lines_[static_cast<std::size_t>(index)].get();
  return line->hasAddress(address) ? line : nullptr;
}

bool Controller::hasCamera(int camera) const {
  int address = 0;
  return lineOf(camera, address) != nullptr;
}

LineUnit *Controller::routed(const Request &request, Request &there) const {
  int address = 0;
  LineUnit *line = lineOf(request.camera.value_or(firstCamera()), address);
  there = request;
  there.camera = address;
  return line;
}

// A preset stored with the gateway's store: its name is kept first (by
// camera id), and put back as it was when the dome does not take the
// preset.
void Controller::submit(const Request &request, Answerer answer) {
  const auto *preset = std::get_if<common::PresetIntent>(&request.intent);
  if (preset == nullptr || !preset->store || options_.presets == nullptr)
    return admit(request, std::move(answer));
  const int camera = request.camera.value_or(firstCamera());
  const hostcore::Capabilities &document = lines_.front()->console().document();
  if (!hasCamera(camera) || preset->number < document.presetMin ||
      preset->number > document.presetMax)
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

void Controller::admit(const Request &request, Answerer answer) {
  Request there;
  LineUnit *line = routed(request, there);
  if (line == nullptr)
    return answer({Status::UnknownCamera, 0, {}, {}});
  line->admit(there, std::move(answer));
}

json Controller::presets(int camera) const {
  json listed = json::array();
  if (options_.presets != nullptr)
    for (const auto &[number, name] : options_.presets->listed(camera))
      listed.push_back({{"number", number}, {"name", name}});
  return {{"camera", camera}, {"presets", listed}};
}

void Controller::release(Owner owner) {
  for (const std::unique_ptr<LineUnit> &line : lines_) {
    line->console().release(owner, Clock::now());
    line->link().pump();
  }
}

void Controller::frameSent(const LineUnit &line, const Transmission &request,
                           const Frame &frame, const std::string &meaning) {
  const int camera = line.id(request.camera);
  metrics_.frameWritten(camera, line.name(), request.kind);
  const std::string bytes = hostcore::hexOf(frame);
  if (log_.shows(common::LogLevel::Debug)) {
    if (lines_.size() > 1)
      out_ << line.name() << ": ";
    out_ << bytes << "  " << meaning;
    if (request.source != "page")
      out_ << "  (" << request.source << ")";
    out_ << std::endl;
  }
  hub_.publish(json{{"type", "frame"},
                    {"camera", camera},
                    {"hex", bytes},
                    {"meaning", meaning},
                    {"source", request.source}}
                   .dump());
}

void Controller::pictures(const std::vector<DomeState> &states) {
  for (const DomeState &state : states) {
    std::string text = pictureJson(state).dump();
    lastPicture_[state.camera] = text;
    hub_.publish(std::move(text));
  }
}

std::vector<std::string> Controller::lostLines() const {
  std::vector<std::string> lost;
  for (const std::unique_ptr<LineUnit> &line : lines_)
    if (line->console().lineFailed())
      lost.push_back(line->lostMessage(true));
  return lost;
}

void Controller::lineChanged(const LineUnit &line) {
  if (line.console().lineFailed()) {
    // A server that is ending reopens nothing: its last words say it.
    if (!line.console().closed())
      log_.error("ptzhost serve: " + line.lostMessage(false) +
                 "; reopening it every second");
  } else {
    metrics_.lineReopened(line.name());
    log_.warning(lines_.size() > 1
                     ? "ptzhost serve: the line " + line.name() + " is back"
                     : std::string("ptzhost serve: the line is back"));
  }
  hub_.publish(line.event().dump());
}

// What the page builds itself from: every number it sends or checks comes
// from the driver's tables, its host header, its capabilities document
// and the dome model, never from the page's own text.
json Controller::session() const {
  const Console &first = lines_.front()->console();
  const Timing &timing = first.timing();
  const hostcore::Capabilities &document = first.document();
  json cameras = json::array();
  json latched = json::object();
  json lines = json::array();
  json lost = {{"state", "ok"}}; // the first lost line, for one-line clients
  bool domes = false;
  for (const std::unique_ptr<LineUnit> &line : lines_) {
    for (int address : line->console().addresses()) {
      cameras.push_back(line->id(address));
      latched[std::to_string(line->id(address))] =
          line->console().latches(address);
    }
    lines.push_back(line->state());
    if (line->console().lineFailed() && lost["state"] == "ok")
      lost = lines.back();
    domes = domes || line->link().showsDomes();
  }
  json names = json::object();
  for (const auto &[camera, name] : options_.names)
    names[std::to_string(camera)] = name;
  return {{"models", first.models()},
          {"cameras", cameras},
          {"names", names},
          {"virtual", domes},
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
          {"line", lost},
          {"lines", lines},
          {"socket", "/api/socket"}};
}

std::string Controller::metricsText(std::size_t connections) const {
  Metrics::Gauges gauges;
  for (const std::unique_ptr<LineUnit> &line : lines_)
    gauges.lines.push_back({line->name(), !line->console().lineFailed(),
                            line->console().queuedFrames()});
  gauges.connections = connections;
  gauges.residentBytes = platform::residentBytes();
  gauges.peerMessages = log_.peerMessages();
  return metrics_.text(gauges);
}

std::vector<std::string> Controller::greeting() const {
  std::vector<std::string> events{json{{"type", "hello"}}.dump()};
  for (const std::unique_ptr<LineUnit> &line : lines_)
    events.push_back(line->event().dump());
  for (const std::unique_ptr<LineUnit> &line : lines_)
    for (int address : line->console().addresses())
      for (const auto &[button, on] : line->console().latches(address))
        events.push_back(latchedJson(line->id(address), button, on).dump());
  for (const auto &entry : lastPicture_)
    events.push_back(entry.second);
  return events;
}

// Each line counts the tickets that the request takes on it; the answer
// waits for every line's, with the worst end of them all.
void Controller::extension(const HttpRequest &request,
                           std::function<void(HttpResponse)> respond) {
  for (const std::unique_ptr<LineUnit> &line : lines_)
    line->openWindow();
  auto response = std::make_shared<HttpResponse>(
      options_.extension->handle(*this, request));
  auto worst = std::make_shared<Answer>();
  const std::function<void()> each = afterEach(
      lines_.size(), [this, worst, response, respond = std::move(respond)] {
        respond(worst->status == Status::LineLost
                    ? options_.extension->lineLost(worst->reason)
                    : *response);
      });
  for (const std::unique_ptr<LineUnit> &line : lines_)
    line->closeWindow([worst, each](const Answer &how) {
      keepWorst(*worst, how);
      each();
    });
}

Answer Controller::submit(const Request &request, Clock::time_point now) {
  Request there;
  LineUnit *line = routed(request, there);
  if (line == nullptr)
    return {Status::UnknownCamera, 0, {}, {}};
  return ConsoleAtHand(line->console()).submit(there, now);
}

Axes Controller::motion(int camera) const {
  int address = 0;
  const LineUnit *line = lineOf(camera, address);
  return line != nullptr ? line->console().motion(address) : Axes{};
}

void Controller::started(const std::string &host, int port) const {
  if (options_.extension == nullptr)
    return;
  options_.extension->started(host, port);
}

void Controller::stopAll(const char *source, std::function<void()> done) {
  const std::function<void()> each = afterEach(lines_.size(), std::move(done));
  for (const std::unique_ptr<LineUnit> &line : lines_) {
    line->console().stopAll(source, Clock::now());
    line->link().whenIdle(each);
  }
}

void Controller::shutdown(std::function<void()> done) {
  if (options_.extension != nullptr)
    options_.extension->stopping();
  const std::function<void()> each = afterEach(lines_.size(), std::move(done));
  for (const std::unique_ptr<LineUnit> &line : lines_) {
    line->console().close(Clock::now());
    line->link().finish(each);
  }
}

} // namespace console
