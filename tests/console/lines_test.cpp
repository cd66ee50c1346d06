// The controller over two lines, each a bus in memory: a camera id reaches
// its own line alone, from the page and from a front end beside it; serve
// refuses lines it cannot serve.
#include "two_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace console::twolines {
namespace {

struct RouteRow {
  const char *name;
  std::optional<int> camera;
  Status status;
  // Frames each bus must hold. Address 1 gives the same stop frame on both lines, so only the bus
  // shows where a request for 1 or 2001 went.
  std::vector<std::string> north;
  std::vector<std::string> south;
  const char *logged; // what the log names the camera, when it is sent
};

// Ids on the second line are 2000 plus the address there, so 2003 is address 3 on south. An
// address counts only on its own line: 3 is refused although south has one, and 2002 although
// north has one.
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
    // A fresh pair of lines for each row, so that frames, events and log hold this row's request
    // alone.
    TwoLines lines;
    EXPECT_EQ(lines.answer(ask(row.camera, common::StopIntent{})), row.status)
        << row.name;
    EXPECT_EQ(lines.north->frames(), row.north) << row.name;
    EXPECT_EQ(lines.south->frames(), row.south) << row.name;
    const std::vector<json> frames = lines.eventsOf("frame");
    // A null log text marks a refused id. Nothing may have been sent for it, and hasCamera must
    // agree with submit that there is no such camera.
    if (row.logged == nullptr) {
      EXPECT_TRUE(frames.empty()) << row.name;
      EXPECT_FALSE(lines.controller->hasCamera(row.camera.value_or(1)))
          << row.name;
      continue;
    }
    ASSERT_EQ(frames.size(), 1U) << row.name;
    // The event carries the id the caller uses, such as 2003, while the log gives address and
    // line, "camera 3 on south". With no id given, both name camera 1.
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
  // Done from submit means no more than queued here: with north pulled the stop for camera 1 still
  // gets Done, and the loss shows only in the response the controller gives in the end.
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
    // Read back in the same call as the submits: 2003 already shows the pan of 1200 asked for,
    // while 3, an id of no line, shows 0 and not the motion of south's address 3.
    moving = {lines.motion(2003).pan, lines.motion(3).pan};
    return respond(200);
  }
  // Gives the answer when frames the request queued are lost; it stands in place of the 200 that
  // handle returned.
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
  // Appended to, not overwritten, so a second call of handle would show up as six entries instead
  // of three.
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
    // The same in both rows: the loss of north turns the answer into a 503 but does not hold back
    // or undo the move on south.
    EXPECT_EQ(lines.south->frames(),
              std::vector<std::string>{"A0 02 00 02 1C 00 AF 13"})
        << row.name;
  }
}

struct RefusedRow {
  const char *name;
  std::vector<ServedLine> lines;
  // Kept apart from the lines, so that a row can name two lines and hand over one device.
  std::size_t given; // devices handed over
  const char *error;
};

// Before anything opens or listens: exit status 2 and the reason.
TEST(Lines, ServeRefusesLinesItCannotServe) {
  const milliseconds frame(2);
  // Each row breaks one rule and keeps the others, so the error can come from that rule alone. The
  // last row also uses camera 1 on both lines, which is no clash, since addresses belong to a
  // line.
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
    // Built anew for each row, because serve takes the devices over and leaves nothing to use
    // again.
    std::vector<LineAccess> access;
    for (std::size_t i = 0; i < row.given; ++i)
      access.push_back({std::make_unique<testsupport::RecordingSink>(
                            std::make_shared<RecordingBus>()),
                        nullptr});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(serve(options, linkedDriver(), std::move(access), out, err), 2)
        << row.name;
    // The whole text is compared, so one reason is given and nothing follows it.
    EXPECT_EQ(err.str(), row.error) << row.name;
    EXPECT_EQ(out.str(), "") << row.name << ": nothing listened";
  }
}

} // namespace
} // namespace console::twolines
