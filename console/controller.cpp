// Requests routed to the lines' consoles by camera id, and the lines'
// start and end, on the event loop (what the page and the event stream
// read of them is in controller_views.cpp).
#include "controller.h"

#include "camera_id.h"
#include "capabilities.h"
#include "line_unit.h"
#include "preset_names.h"
#include "process_memory.h"

#include <utility>

namespace console {
namespace {

// Calls done once it has been called `count` times: one call for each line.
std::function<void()> afterEach(std::size_t count, std::function<void()> done) {
  // The count sits on the heap because std::function copies its target: every copy of the returned
  // function must lower the same number. With three lines it goes 3, 2, 1, 0, and done runs inside
  // the third call. The count is a plain integer without a lock, so the calls must all come on the
  // event loop, and each line must call exactly once.
  auto left = std::make_shared<std::size_t>(count);
  auto whole = std::make_shared<std::function<void()>>(std::move(done));
  return [left, whole] {
    if (--*left == 0)
      (*whole)();
  };
}

} // namespace

Controller::Controller(boost::asio::io_context &loop,
                       const ServeOptions &options,
                       const hostapi::DriverApi &api,
                       std::vector<LineAccess> lines, EventHub &hub,
                       std::ostream &out, common::Log &log)
    : options_(options), hub_(hub), out_(out), log_(log) {
  const bool named = options.lines.size() > 1;
  // The callbacks hold a bare `this`, which is why the controller can be neither copied nor moved:
  // its units would go on reporting to the old object.
  const LineUnit::Reports reports{
      [this](const LineUnit &line, const Transmission &request,
             const Frame &frame, const std::string &meaning) {
        frameSent(line, request, frame, meaning);
      },
      [this](int camera, const std::string &button, bool on) {
        latched(camera, button, on);
      },
      [this](const std::vector<DomeState> &states) { pictures(states); },
      [this](const LineUnit &line) { lineChanged(line); }};
  // A unit's place in lines_ is the index that lineOf() gets from a camera id, so the order of
  // options.lines decides the ids and must be kept. Fewer accesses than lines makes at() throw
  // instead of reading past the end.
  for (std::size_t i = 0; i < options.lines.size(); ++i)
    lines_.push_back(std::make_unique<LineUnit>(
        loop, api, static_cast<int>(i), options.lines[i], named,
        std::move(lines.at(i)), log, reports));
}

// Defined here because the header only declares LineUnit, and unique_ptr needs the whole type to
// delete it.
Controller::~Controller() = default;

// Needs at least one line with at least one camera; front() of an empty vector is undefined.
int Controller::firstCamera() const { return lines_.front()->ids().front(); }

const char *Controller::capabilities() const {
  return lines_.front()->console().capabilities();
}

// Null both for an index beyond the lines and for an address the line doesn't have. In the second
// case `address` has already been written, so callers must go by the pointer and not by the
// address.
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

// Works on a copy, so the caller's request keeps its camera id while `there` carries the address.
// `there` is filled in even when the result is null.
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
  // Checked before the name is kept, so that a request bound to be refused never touches the
  // stored names. The ordinary path then gives the refusal.
  if (!hasCamera(camera) || preset->number < document.presetMin ||
      preset->number > document.presetMax)
    return admit(request, std::move(answer)); // refused as it stands
  std::optional<std::string> before;
  std::string error;
  // The name goes first: if it can't be kept, the requester hears so and no frame is queued.
  // `before` receives what the restore below needs.
  if (!options_.presets->keep(camera, preset->number, preset->name, before,
                              error))
    return answer({Status::DriverFault,
                   0,
                   "the preset's name could not be kept: " + error,
                   {}});
  // The answer may come long after this call returns, so the callback copies the camera, number
  // and former name instead of referring to the request. Any end but Done, a superseded or lost
  // request included, puts the name back, and does so before the requester is told, so that a list
  // read on that answer is already right.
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

// An owner isn't tied to one line, so every line is asked. The console only queues the stops; the
// link is pumped right after so that they needn't wait for its next occasion.
void Controller::release(Owner owner) {
  for (const std::unique_ptr<LineUnit> &line : lines_) {
    line->console().release(owner, Clock::now());
    line->link().pump();
  }
}

std::vector<std::string> Controller::lostLines() const {
  std::vector<std::string> lost;
  for (const std::unique_ptr<LineUnit> &line : lines_)
    if (line->console().lineFailed())
      lost.push_back(line->lostMessage(true));
  return lost;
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

// Each line counts the tickets that the request takes on it; the answer
// waits for every line's, with the worst end of them all.
void Controller::extension(const HttpRequest &request,
                           std::function<void(HttpResponse)> respond) {
  // The windows must be open before the extension runs, as its handler queues requests through
  // submit() below during the call. It all happens in one turn of the event loop, so no page's
  // request falls into the windows.
  for (const std::unique_ptr<LineUnit> &line : lines_)
    line->openWindow();
  // Held back until the lines report, hence shared with the callback that outlives this call.
  auto response = std::make_shared<HttpResponse>(
      options_.extension->handle(*this, request));
  auto worst = std::make_shared<Answer>();
  const std::function<void()> each = afterEach(
      lines_.size(), [this, worst, response, respond = std::move(respond)] {
        // Only a lost line replaces the extension's response; any other end, such as a superseded
        // request, still sends the response as the extension made it.
        respond(worst->status == Status::LineLost
                    ? options_.extension->lineLost(worst->reason)
                    : *response);
      });
  // Every line's window is closed, even where the request queued nothing: afterEach counts all
  // lines, and one that never reported would leave the requester without an answer.
  for (const std::unique_ptr<LineUnit> &line : lines_)
    line->closeWindow([worst, each](const Answer &how) {
      keepWorst(*worst, how);
      each();
    });
}

// The extension's way in, which returns at once with the console's immediate answer. The ticket is
// dropped here; waiting for the frames is the business of the windows in extension().
Answer Controller::submit(const Request &request, Clock::time_point now) {
  Request there;
  LineUnit *line = routed(request, there);
  if (line == nullptr)
    return {Status::UnknownCamera, 0, {}, {}};
  return ConsoleAtHand(line->console()).submit(there, now);
}

// An unknown camera reads as one that is still, not as an error.
common::Axes Controller::motion(int camera) const {
  int address = 0;
  const LineUnit *line = lineOf(camera, address);
  return line != nullptr ? line->console().motion(address) : Axes{};
}

void Controller::started(const std::string &host, int port) const {
  if (options_.extension == nullptr)
    return;
  options_.extension->started(host, port);
}

// On each line the stop is queued before whenIdle() is asked; the other way round, a line with
// nothing waiting could count as done before its stop was even queued.
void Controller::stopAll(const char *source, std::function<void()> done) {
  const std::function<void()> each = afterEach(lines_.size(), std::move(done));
  for (const std::unique_ptr<LineUnit> &line : lines_) {
    line->console().stopAll(source, Clock::now());
    line->link().whenIdle(each);
  }
}

// The extension is told while the consoles still take requests. Each console is then closed before
// its link is finished, since a console counts as drained only once it is closed.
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
