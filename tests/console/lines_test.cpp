// The controller over two lines, each a bus in memory: a camera id reaches
// its own line alone, each line keeps its own pace and its own loss and
// reopening, and the stops at a suspension or the end go out on every
// line; serve refuses lines it cannot serve.
#include "controller.h"

#include "pelco_spectra_p.h"
#include "recording_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace console {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testsupport::RecordingBus;

DriverApi linkedDriver() {
  return {&zevdll_init,         &zevdll_release,
          &zevdll_getModelList, &zevdll_getCapabilities,
          &zevdll_getIcon,      &zevdll_movePtz,
          &zevdll_execute,      &zevdll_handleEvent};
}

// The all-stop frame at configured addresses 1, 2 and 3.
const char *const kStop1 = "A0 00 00 00 00 00 AF 0F";
const char *const kStop2 = "A0 01 00 00 00 00 AF 0E";
const char *const kStop3 = "A0 02 00 00 00 00 AF 0D";

Request ask(std::optional<int> camera, common::Intent intent) {
  Request request;
  request.camera = camera;
  request.intent = std::move(intent);
  return request;
}

class Collected final : public EventHub::Subscriber {
public:
  void deliver(const std::shared_ptr<const Event> &event) override {
    events.push_back(json::parse(event->json));
  }
  std::vector<json> events;
};

// North: cameras 1 and 2 (ids 1, 2); south: cameras 1 and 3 (ids 2001,
// 2003). A lost line reopens onto its bus "again".
struct TwoLines {
  explicit TwoLines(milliseconds northFrame = milliseconds(2),
                    milliseconds southFrame = milliseconds(2)) {
    options.lines = {{"north", {1, 2}, northFrame},
                     {"south", {1, 3}, southFrame}};
    std::vector<LineAccess> access;
    for (const auto &[bus, again] :
         {std::pair{north, northAgain}, std::pair{south, southAgain}})
      access.push_back({std::make_unique<testsupport::RecordingSink>(bus),
                        [again = again](std::string &) {
                          return std::make_unique<testsupport::RecordingSink>(
                              again);
                        }});
    hub.subscribe(events);
    controller.emplace(loop, options, linkedDriver(), std::move(access), hub,
                       out, log);
  }
  ~TwoLines() {
    for (RecordingBus *bus : {north.get(), south.get()})
      bus->letGo(); // a thread given up ends
  }

  // Runs the loop until `done`, for a few seconds at most.
  template <typename Done> bool runUntil(Done done) {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < limit) {
      if (loop.stopped())
        loop.restart();
      loop.run_one_for(milliseconds(10));
    }
    return done();
  }

  // Submits and runs the loop until it is answered.
  std::optional<Answer> *submit(const Request &request) {
    answers.emplace_back();
    std::optional<Answer> *slot = &answers.back();
    controller->submit(request, [slot](const Answer &a) { *slot = a; });
    return slot;
  }
  Status answer(const Request &request) {
    std::optional<Answer> *slot = submit(request);
    EXPECT_TRUE(runUntil([slot] { return slot->has_value(); }));
    return slot->has_value() ? (*slot)->status : Status::Closing;
  }
  std::vector<json> eventsOf(const std::string &type) const {
    std::vector<json> found;
    for (const json &event : events->events)
      if (event["type"] == type)
        found.push_back(event);
    return found;
  }

  std::shared_ptr<RecordingBus> north = std::make_shared<RecordingBus>();
  std::shared_ptr<RecordingBus> south = std::make_shared<RecordingBus>();
  std::shared_ptr<RecordingBus> northAgain = std::make_shared<RecordingBus>();
  std::shared_ptr<RecordingBus> southAgain = std::make_shared<RecordingBus>();
  boost::asio::io_context loop;
  ServeOptions options;
  EventHub hub;
  std::shared_ptr<Collected> events = std::make_shared<Collected>();
  std::ostringstream out;
  std::ostringstream logged;
  common::Log log{logged, common::LogLevel::Info, common::LogStyle::Journal};
  std::deque<std::optional<Answer>> answers;
  std::optional<Controller> controller;
};

struct RouteRow {
  const char *name;
  std::optional<int> camera;
  Status status;
  std::vector<std::string> north;
  std::vector<std::string> south;
  const char *logged; // what the log names the camera, when it is sent
};

TEST(Lines, EachCameraIdReachesItsOwnLineAlone) {
  const RouteRow rows[] = {
      {"none: the first line's first camera",
       std::nullopt,
       Status::Done,
       {kStop1},
       {},
       "camera 1 on north: "},
      {"the first line's ids are its addresses",
       2,
       Status::Done,
       {kStop2},
       {},
       "camera 2 on north: "},
      {"address 1 on the second line",
       2001,
       Status::Done,
       {},
       {kStop1},
       "camera 1 on south: "},
      {"address 3 on the second line",
       2003,
       Status::Done,
       {},
       {kStop3},
       "camera 3 on south: "},
      {"an address the first line has not",
       3,
       Status::UnknownCamera,
       {},
       {},
       nullptr},
      {"an address the second line has not",
       2002,
       Status::UnknownCamera,
       {},
       {},
       nullptr},
      {"ids of no line", 1001, Status::UnknownCamera, {}, {}, nullptr},
      {"a third line that is not there",
       3001,
       Status::UnknownCamera,
       {},
       {},
       nullptr},
      {"zero", 0, Status::UnknownCamera, {}, {}, nullptr},
      {"below zero", -2001, Status::UnknownCamera, {}, {}, nullptr},
  };
  for (const RouteRow &row : rows) {
    TwoLines lines;
    EXPECT_EQ(lines.answer(ask(row.camera, common::StopIntent{})), row.status)
        << row.name;
    EXPECT_EQ(lines.north->frames(), row.north) << row.name;
    EXPECT_EQ(lines.south->frames(), row.south) << row.name;
    const std::vector<json> frames = lines.eventsOf("frame");
    if (row.logged == nullptr) {
      EXPECT_TRUE(frames.empty()) << row.name;
      EXPECT_FALSE(lines.controller->hasCamera(row.camera.value_or(1)))
          << row.name;
      continue;
    }
    ASSERT_EQ(frames.size(), 1U) << row.name;
    EXPECT_EQ(frames[0]["camera"], row.camera.value_or(1)) << row.name;
    EXPECT_NE(lines.logged.str().find(row.logged), std::string::npos)
        << row.name << ": " << lines.logged.str();
  }
}

// A front end beside the console that asks as ONVIF does, by camera id:
// a move on south's camera 3 and a stop on north's camera 1 in one request.
class TwoLineExtension final : public Extension {
public:
  std::string prefix() const override { return "/x/"; }
  std::vector<std::string_view> mediaTypes() const override { return {}; }
  std::string mediaTypeRule() const override { return ""; }
  HttpResponse refusal(unsigned status,
                       const std::string & /*reason*/) const override {
    return respond(status);
  }
  std::size_t maxBody() const override { return 0; }
  void started(const std::string & /*host*/, int /*port*/) override {}
  void stopping() override {}
  HttpResponse handle(ConsoleLines &lines,
                      const HttpRequest & /*request*/) override {
    const Clock::time_point now = Clock::now();
    statuses.push_back(
        lines
            .submit(ask(2003, common::MoveIntent{{1200, 0, 0}, {true, true}}),
                    now)
            .status);
    statuses.push_back(lines.submit(ask(1, common::StopIntent{}), now).status);
    statuses.push_back(lines.submit(ask(3, common::StopIntent{}), now).status);
    moving = {lines.motion(2003).pan, lines.motion(3).pan};
    return respond(200);
  }
  HttpResponse lineLost(const std::string &reason) override {
    HttpResponse response = respond(503);
    response.body = reason;
    return response;
  }
  static HttpResponse respond(unsigned status) {
    HttpResponse response;
    response.status = status;
    return response;
  }
  std::vector<Status> statuses;
  std::vector<std::int32_t> moving;
};

struct ExtensionRow {
  const char *name;
  bool northPulled;
  unsigned status;
  std::vector<std::string> north;
};

// Its answer waits for what it queued on both lines, and is the line's
// loss when either lost its frames.
TEST(Lines, AnExtensionsRequestReachesEachCameraOnItsLine) {
  const ExtensionRow rows[] = {
      {"both lines up", false, 200, {kStop1}},
      {"north pulled", true, 503, {}},
  };
  for (const ExtensionRow &row : rows) {
    TwoLines lines;
    TwoLineExtension extension;
    lines.options.extension = &extension;
    if (row.northPulled)
      lines.north->pull();
    std::vector<HttpResponse> responses;
    lines.controller->extension({}, [&](const HttpResponse &response) {
      responses.push_back(response);
    });
    EXPECT_TRUE(lines.runUntil([&] { return !responses.empty(); })) << row.name;
    EXPECT_EQ(extension.statuses,
              (std::vector<Status>{Status::Done, Status::Done,
                                   Status::UnknownCamera}))
        << row.name;
    EXPECT_EQ(extension.moving, (std::vector<std::int32_t>{1200, 0}))
        << row.name << ": address 3 is on south alone";
    ASSERT_EQ(responses.size(), 1U) << row.name;
    EXPECT_EQ(responses[0].status, row.status) << row.name;
    EXPECT_EQ(lines.north->frames(), row.north) << row.name;
    EXPECT_EQ(lines.south->frames(),
              std::vector<std::string>{"A0 02 00 02 1C 00 AF 13"})
        << row.name;
  }
}

// Frame k of a line goes out no sooner than k of its own frame times after
// the requests were queued; north's is half south's, so that a line paced
// at the other's or at the default's time fails one of the two.
TEST(Lines, EachLineKeepsItsOwnPace) {
  const milliseconds northFrame(25);
  const milliseconds southFrame(50);
  TwoLines lines(northFrame, southFrame);
  const Clock::time_point queued = Clock::now();
  for (const int camera : {1, 2, 1, 2001, 2003, 2001})
    lines.submit(ask(camera, common::PresetIntent{false, 5}));
  ASSERT_TRUE(lines.runUntil([&] {
    return lines.north->frames().size() == 3 &&
           lines.south->frames().size() == 3;
  }));
  for (const auto &[name, bus, frame] :
       {std::tuple{"north", lines.north, northFrame},
        std::tuple{"south", lines.south, southFrame}}) {
    const std::vector<Clock::time_point> at = bus->times();
    for (std::size_t k = 0; k < at.size(); ++k)
      EXPECT_GE(at[k] - queued, frame * static_cast<int>(k))
          << name << " frame " << k;
  }
}

// North's write never returns while it is held: a stop for a camera on
// south is written and answered all the same, before north's move.
TEST(Lines, AStopOnOneLineNeverWaitsBehindAnother) {
  TwoLines lines;
  lines.north->hold();
  std::optional<Answer> *move =
      lines.submit(ask(1, common::MoveIntent{{1200, 0, 0}, {true, true}}));
  EXPECT_EQ(lines.answer(ask(2001, common::StopIntent{})), Status::Done);
  EXPECT_FALSE(move->has_value()) << "north's write is still held";
  EXPECT_EQ(lines.south->frames(), std::vector<std::string>{kStop1});
  lines.north->letGo();
  EXPECT_TRUE(lines.runUntil([&] { return move->has_value(); }));
}

std::string metricsLine(const std::string &text, const std::string &start) {
  const std::size_t at = text.find(start);
  return at == std::string::npos ? ""
                                 : text.substr(at, text.find('\n', at) - at);
}

// North pulled: its request is lost, south serves on, and north comes back
// on its own with the all-stop of each of its cameras first; the session,
// events, metrics and health say which line.
TEST(Lines, ALostLineIsReopenedAloneWhileTheOtherServes) {
  TwoLines lines;
  lines.north->pull();
  EXPECT_EQ(lines.answer(ask(1, common::StopIntent{})), Status::LineLost);
  EXPECT_EQ(lines.answer(ask(2003, common::StopIntent{})), Status::Done);
  EXPECT_EQ(lines.south->frames(), std::vector<std::string>{kStop3});

  const json session = lines.controller->session();
  EXPECT_EQ(session["cameras"], json({1, 2, 2001, 2003}));
  ASSERT_EQ(session["lines"].size(), 2U);
  EXPECT_EQ(session["lines"][0]["name"], "north");
  EXPECT_EQ(session["lines"][0]["cameras"], json({1, 2}));
  EXPECT_EQ(session["lines"][0]["state"], "lost");
  EXPECT_EQ(session["lines"][0]["message"],
            "line lost: north: the bus was pulled");
  EXPECT_EQ(session["lines"][1], json({{"name", "south"},
                                       {"cameras", {2001, 2003}},
                                       {"addresses", {1, 3}},
                                       {"state", "ok"}}));
  EXPECT_EQ(session["line"], session["lines"][0]);
  EXPECT_EQ(lines.controller->lostLines(),
            std::vector<std::string>{"line lost: north: the bus was pulled"});
  const std::string lost = lines.controller->metricsText(0);
  EXPECT_EQ(metricsLine(lost, "ptzhost_line_up{line=\"north\"}"),
            "ptzhost_line_up{line=\"north\"} 0");
  EXPECT_EQ(metricsLine(lost, "ptzhost_line_up{line=\"south\"}"),
            "ptzhost_line_up{line=\"south\"} 1");
  EXPECT_EQ(metricsLine(lost, "ptzhost_frames_written_total{camera=\"2003\""),
            "ptzhost_frames_written_total{camera=\"2003\",line=\"south\","
            "kind=\"stop\"} 1");

  ASSERT_TRUE(
      lines.runUntil([&] { return lines.northAgain->frames().size() >= 2; }));
  std::vector<std::string> first = lines.northAgain->frames();
  first.resize(2);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{kStop1, kStop2}));
  EXPECT_TRUE(lines.southAgain->frames().empty()) << "south was never lost";
  EXPECT_TRUE(lines.controller->lostLines().empty());
  const std::vector<json> changes = lines.eventsOf("line");
  ASSERT_EQ(changes.size(), 2U);
  EXPECT_EQ(changes[0]["line"], "north");
  EXPECT_EQ(changes[0]["state"], "lost");
  EXPECT_EQ(changes[1],
            json({{"type", "line"}, {"line", "north"}, {"state", "ok"}}));
  const std::string back = lines.controller->metricsText(0);
  EXPECT_EQ(metricsLine(back, "ptzhost_line_reopens_total{line=\"north\"}"),
            "ptzhost_line_reopens_total{line=\"north\"} 1");
  EXPECT_EQ(metricsLine(back, "ptzhost_line_reopens_total{line=\"south\"}"),
            "ptzhost_line_reopens_total{line=\"south\"} 0");
  EXPECT_NE(lines.logged.str().find("ptzhost serve: line lost: north: "),
            std::string::npos)
      << lines.logged.str();
}

struct StopAllRow {
  const char *name;
  bool shutdown; // else the suspension's stops
  bool southPulled;
  std::vector<std::string> south;
  std::vector<std::string> lost;
};

// Every camera on every line gets its all-stop, and done is called once,
// when every line has taken them or is lost.
TEST(Lines, SuspensionAndShutdownStopEveryCameraOnEveryLine) {
  const StopAllRow rows[] = {
      {"the suspension", false, false, {kStop1, kStop3}, {}},
      {"the shutdown", true, false, {kStop1, kStop3}, {}},
      {"the shutdown with south pulled",
       true,
       true,
       {},
       {"line lost: south: the bus was pulled"}},
  };
  for (const StopAllRow &row : rows) {
    TwoLines lines;
    if (row.southPulled)
      lines.south->pull();
    int done = 0;
    const auto count = [&done] { ++done; };
    if (row.shutdown)
      lines.controller->shutdown(count);
    else
      lines.controller->stopAll("suspend", count);
    EXPECT_TRUE(lines.runUntil([&] { return done > 0; })) << row.name;
    if (lines.loop.stopped())
      lines.loop.restart();
    lines.loop.poll();
    EXPECT_EQ(done, 1) << row.name;
    std::vector<std::string> north = lines.north->frames();
    std::vector<std::string> south = lines.south->frames();
    std::sort(north.begin(), north.end());
    std::sort(south.begin(), south.end());
    EXPECT_EQ(north, (std::vector<std::string>{kStop1, kStop2})) << row.name;
    EXPECT_EQ(south, row.south) << row.name;
    EXPECT_EQ(lines.controller->lostLines(), row.lost) << row.name;
  }
}

struct RefusedRow {
  const char *name;
  std::vector<ServedLine> lines;
  std::size_t given; // devices handed over
  const char *error;
};

// Before anything opens or listens: exit status 2 and the reason.
TEST(Lines, ServeRefusesLinesItCannotServe) {
  const milliseconds frame(2);
  const RefusedRow rows[] = {
      {"two lines of one name",
       {{"north", {1}, frame}, {"north", {2}, frame}},
       2,
       "ptzhost serve: two lines are named 'north'\n"},
      {"a line without a name",
       {{"north", {1}, frame}, {"", {2}, frame}},
       2,
       "ptzhost serve: a line has no name: several lines need one each\n"},
      {"a line without cameras",
       {{"north", {1}, frame}, {"south", {}, frame}},
       2,
       "ptzhost serve: south: no camera\n"},
      {"a device short",
       {{"north", {1}, frame}, {"south", {1}, frame}},
       1,
       "ptzhost serve: the lines given are not the lines named\n"},
  };
  for (const RefusedRow &row : rows) {
    ServeOptions options;
    options.lines = row.lines;
    std::vector<LineAccess> access;
    for (std::size_t i = 0; i < row.given; ++i)
      access.push_back({std::make_unique<testsupport::RecordingSink>(
                            std::make_shared<RecordingBus>()),
                        nullptr});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(serve(options, linkedDriver(), std::move(access), out, err), 2)
        << row.name;
    EXPECT_EQ(err.str(), row.error) << row.name;
    EXPECT_EQ(out.str(), "") << row.name << ": nothing listened";
  }
}

} // namespace
} // namespace console
