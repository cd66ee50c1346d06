// What the page, the event stream, the log and the metrics are told of the
// lines and their cameras, as JSON, cameras by id.
#include "controller.h"

#include "event_hub.h"
#include "frame_vocabulary.h"
#include "line_unit.h"
#include "preset_names.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <utility>

namespace console {
namespace {

using nlohmann::json;

// Live pictures and the ones replayed in greeting() both come from here, so a page reads them
// alike.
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

// The camera is an id already, unlike the address in frameSent(), so it isn't translated again.
void Controller::latched(int camera, const std::string &button, bool on) {
  hub_.publish(latchedJson(camera, button, on).dump());
}

void Controller::frameSent(const LineUnit &line, const Transmission &request,
                           const Frame &frame, const std::string &meaning) {
  // The request names its camera by the address on its line. Two lines may both have an address 1,
  // so everything below uses the id.
  const int camera = line.id(request.camera);
  metrics_.frameWritten(camera, line.name(), request.kind);
  const std::string bytes = hostcore::hexOf(frame);
  // The debug level governs only this text; the metrics and the event stream get every frame. The
  // source is printed only when it isn't the page, and the line's name only when there are several
  // lines.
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
    // The copy is stored before the text is moved into the hub. Each picture overwrites the
    // camera's last, so after three pictures of a pan a new page is sent only the third.
    lastPicture_[state.camera] = text;
    hub_.publish(std::move(text));
  }
}

// Called for both directions, a loss and a return, and tells them apart by asking the console,
// whose state must therefore be changed before the report. The event at the end goes out either
// way, even when a closing console keeps the loss out of the log.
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
  // The models, timing and document are taken from the first line on behalf of all of them.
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
      // JSON object keys are text, hence the id as a string. Keyed by address, cameras on
      // different lines would overwrite each other.
      latched[std::to_string(line->id(address))] =
          line->console().latches(address);
    }
    lines.push_back(line->state());
    // The test for "ok" keeps the first loss: with the second and third of three lines lost,
    // "line" holds the second's state while "lines" lists all three.
    if (line->console().lineFailed() && lost["state"] == "ok")
      lost = lines.back();
    // One line that shows domes is enough to set "virtual" for the whole session.
    domes = domes || line->link().showsDomes();
  }
  json names = json::object();
  for (const auto &[camera, name] : options_.names)
    names[std::to_string(camera)] = name;
  // Durations go out as plain millisecond counts. With the default timing a page gets 200 and 700,
  // so renewals at 200, 400 and 600 ms all fall within one lease.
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

// Without a name store the list is empty rather than an error, and the camera is echoed unchecked;
// hasCamera() is there for a caller who needs to know.
json Controller::presets(int camera) const {
  json listed = json::array();
  if (options_.presets != nullptr)
    for (const auto &[number, name] : options_.presets->listed(camera))
      listed.push_back({{"number", number}, {"name", name}});
  return {{"camera", camera}, {"presets", listed}};
}

std::vector<std::string> Controller::greeting() const {
  // Built from the same texts as the live events, so a page needs no separate code for its
  // starting state. The order is the hello, every line's state, the latched buttons, then the
  // pictures.
  std::vector<std::string> events{json{{"type", "hello"}}.dump()};
  for (const std::unique_ptr<LineUnit> &line : lines_)
    events.push_back(line->event().dump());
  for (const std::unique_ptr<LineUnit> &line : lines_)
    for (int address : line->console().addresses())
      for (const auto &[button, on] : line->console().latches(address))
        events.push_back(latchedJson(line->id(address), button, on).dump());
  // A camera that hasn't sent a picture yet has no entry and is left out; the others follow in the
  // order of their ids.
  for (const auto &entry : lastPicture_)
    events.push_back(entry.second);
  return events;
}

} // namespace console
