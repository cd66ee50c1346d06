// The controller over two lines, each a bus in memory: each line keeps
// its own pace and its own loss and reopening, and the stops at a
// suspension or the end go out on every line.
#include "two_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace console::twolines {
namespace {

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

} // namespace
} // namespace console::twolines
