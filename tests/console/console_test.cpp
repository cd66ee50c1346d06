// The console with the driver linked in and a recording line: what reaches
// the wire for the page's requests, and the stops it sends on its own.
#include "console.h"

#include "frame_vocabulary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ptzconsole {
namespace {

using std::chrono::milliseconds;

DriverApi linkedDriver() {
  return {&zevdll_init,         &zevdll_release,
          &zevdll_getModelList, &zevdll_getCapabilities,
          &zevdll_getIcon,      &zevdll_movePtz,
          &zevdll_execute,      &zevdll_handleEvent};
}

constexpr Clock::time_point kZero{};

struct Sent {
  long ms;
  std::string frame;
  std::string source;
};

// A real line as the console sees it, which fails from the given frame on.
class Recording final : public FrameSink, public Listener {
public:
  explicit Recording(std::size_t failAt = SIZE_MAX) : failAt_(failAt) {}
  bool send(const std::uint8_t * /*bytes*/, std::size_t /*count*/,
            std::string &error) override {
    if (++attempts_ > failAt_) {
      error = "line gone";
      return false;
    }
    return true;
  }
  void frameSent(int /*camera*/, const Frame &frame,
                 const std::string & /*meaning*/,
                 const std::string &source) override {
    sent.push_back({static_cast<long>((now - kZero) / milliseconds(1)),
                    hostcore::hexOf(frame), source});
  }
  void domeChanged(int /*camera*/, const DomeState & /*state*/) override {}

  Clock::time_point now{};
  std::vector<Sent> sent;

  std::vector<std::string> frames() const {
    std::vector<std::string> out;
    for (const Sent &s : sent)
      out.push_back(s.frame);
    return out;
  }

private:
  std::size_t failAt_;
  std::size_t attempts_ = 0;
};

// Runs the console's line until `until`, waking when it asks to.
void runUntil(Console &console, Recording &line, Clock::time_point until) {
  while (line.now <= until) {
    Clock::time_point wake = console.tick(line.now);
    if (wake > until)
      break;
    line.now = std::max(wake, line.now + std::chrono::microseconds(1));
  }
  line.now = until;
}

const char *const kStop = "A0 00 00 00 00 00 AF 0F";

struct RequestRow {
  const char *name;
  std::vector<std::string> frames;
  std::int32_t result;
  std::function<Console::Outcome(Console &)> call;
};

std::vector<RequestRow> requestRows() {
  return {
      {"AUX1 pressed",
       {"A0 00 00 09 00 01 AF 07"},
       0,
       [](Console &c) { return c.event(1, "AUX1", "press", kZero); }},
      {"AUX1 released",
       {"A0 00 00 0B 00 01 AF 05"},
       0,
       [](Console &c) { return c.event(1, "AUX1", "release", kZero); }},
      {"OPEN_MENU, both frames",
       {"A0 00 00 07 00 5F AF 57", "A0 00 00 03 00 5F AF 53"},
       0,
       [](Console &c) { return c.event(1, "OPEN_MENU", "press", kZero); }},
      {"an unknown button sends nothing",
       {},
       0,
       [](Console &c) { return c.event(1, "aux1", "press", kZero); }},
      {"go to preset 95",
       {"A0 00 00 07 00 5F AF 57"},
       0,
       [](Console &c) { return c.execute(1, 102, 95, kZero); }},
      {"preset 0 is refused by the driver",
       {},
       -2,
       [](Console &c) { return c.execute(1, 102, 0, kZero); }},
      {"an unknown command",
       {},
       -1,
       [](Console &c) { return c.execute(1, 18, 1, kZero); }},
      {"pan right, tilt down",
       {"A0 00 00 12 1C 06 AF 07"},
       0,
       [](Console &c) { return c.move(1, 1200, -40, 0, kZero); }},
      // Far beyond the tables' top speed the driver's scaling would
      // overflow: the console keeps requests at the top speed.
      {"a huge pan is the top speed",
       {"A0 00 00 02 3F 00 AF 32"},
       0,
       [](Console &c) { return c.move(1, 2000000000, 0, 0, kZero); }},
      {"a huge tilt down is the top speed",
       {"A0 00 00 10 00 3F AF 20"},
       0,
       [](Console &c) { return c.move(1, 0, -2000000000, 0, kZero); }},
      {"the second camera's address",
       {"A0 01 00 09 00 01 AF 06"},
       0,
       [](Console &c) { return c.event(2, "AUX1", "press", kZero); }},
  };
}

TEST(Console, SendsWhatTheDriverProducesForEachRequest) {
  for (const RequestRow &row : requestRows()) {
    Recording line;
    Console console(linkedDriver(), line, line, {1, 2});
    const Console::Outcome outcome = row.call(console);
    EXPECT_EQ(outcome.status, Console::Status::Done) << row.name;
    EXPECT_EQ(outcome.result, row.result) << row.name;
    runUntil(console, line, kZero + milliseconds(100));
    EXPECT_EQ(line.frames(), row.frames) << row.name;
  }
}

TEST(Console, RefusesAnUnknownCamera) {
  Recording line;
  Console console(linkedDriver(), line, line, {1});
  EXPECT_EQ(console.move(3, 100, 0, 0, kZero).status,
            Console::Status::UnknownCamera);
}

TEST(Console, StopsAMoveThePageNoLongerRenews) {
  Recording line;
  Console console(linkedDriver(), line, line, {1});
  // The page renews every 200 ms for a second, then goes away.
  for (int ms = 0; ms <= 1000; ms += 200) {
    runUntil(console, line, kZero + milliseconds(ms));
    console.move(1, 1200, 0, 0, line.now);
  }
  runUntil(console, line, kZero + milliseconds(5000));
  ASSERT_FALSE(line.sent.empty());
  const Sent &last = line.sent.back();
  EXPECT_EQ(last.frame, kStop);
  EXPECT_EQ(last.source, "watchdog");
  EXPECT_GT(last.ms, 1000);
  EXPECT_LT(last.ms, 2000) << "within a second of the last renewal";
  for (std::size_t i = 0; i + 1 < line.sent.size(); ++i)
    EXPECT_NE(line.sent[i].frame, kStop)
        << "stopped while renewed, at " << line.sent[i].ms << " ms";
}

// A requester that ends its moves itself gives no lease, or one of its own;
// its name goes with its frames. A page's lease is dropped when such a
// requester takes the camera over.
TEST(Console, ARequesterWithALeaseOfItsOwnIsStoppedByItOnly) {
  struct Row {
    const char *name;
    Requester from;
    bool pageFirst; // a page's move, whose lease was running, before it
    long stoppedAt; // ms; 0: never stopped
  };
  const Row rows[] = {
      {"no lease", {"onvif", milliseconds(0)}, false, 0},
      {"no lease, over a page's move", {"onvif", milliseconds(0)}, true, 0},
      {"a lease of 3 s", {"onvif", milliseconds(3000)}, false, 3000},
      {"the page's lease", {}, false, 700},
  };
  for (const Row &row : rows) {
    Recording line;
    Console console(linkedDriver(), line, line, {1});
    if (row.pageFirst) {
      console.move(1, 600, 0, 0, kZero);
      runUntil(console, line, kZero + milliseconds(100));
    }
    const Clock::time_point start = line.now;
    console.move(1, 1200, 0, 0, start, row.from);
    runUntil(console, line, start + milliseconds(10000));
    ASSERT_FALSE(line.sent.empty()) << row.name;
    const Sent &last = line.sent.back();
    if (row.stoppedAt == 0) {
      EXPECT_NE(last.frame, kStop) << row.name;
      EXPECT_EQ(last.source, row.from.source) << row.name;
      continue;
    }
    EXPECT_EQ(last.frame, kStop) << row.name;
    EXPECT_EQ(last.source, "watchdog") << row.name;
    EXPECT_GE(last.ms, row.stoppedAt) << row.name;
    EXPECT_LT(last.ms, row.stoppedAt + 100) << row.name;
  }
}

TEST(Console, AStopFromThePageLeavesTheWatchdogNothingToDo) {
  Recording line;
  Console console(linkedDriver(), line, line, {1});
  console.move(1, 1200, 0, 0, kZero);
  runUntil(console, line, kZero + milliseconds(100));
  console.move(1, 0, 0, 0, line.now);
  runUntil(console, line, kZero + milliseconds(5000));
  ASSERT_EQ(line.sent.size(), 2u);
  EXPECT_EQ(line.sent[1].source, "page");
}

TEST(Console, StopsEveryCameraWhenClosedAndThenRefuses) {
  Recording line;
  Console console(linkedDriver(), line, line, {1, 2});
  console.event(1, "AUX2", "press", kZero);
  console.close(kZero);
  EXPECT_EQ(console.move(1, 100, 0, 0, kZero).status, Console::Status::Closing);
  EXPECT_FALSE(console.drained());
  runUntil(console, line, kZero + milliseconds(100));
  EXPECT_TRUE(console.drained());
  const std::vector<std::string> expected = {"A0 00 00 09 00 02 AF 04", kStop,
                                             "A0 01 00 00 00 00 AF 0E"};
  EXPECT_EQ(line.frames(), expected);
  EXPECT_EQ(line.sent.back().source, "shutdown");
}

// With the backlog full, a stop still goes out, after what was queued before
// it: a stop turned away is a dome left running.
TEST(Console, StopsGoOutPastAFullBacklog) {
  struct Row {
    const char *name;
    std::function<void(Console &, Clock::time_point)> stop; // at 699 ms
    const char *source;
  };
  const Row rows[] = {
      {"the page's stop",
       [](Console &c, Clock::time_point now) {
         EXPECT_EQ(c.move(1, 0, 0, 0, now).status, Console::Status::Done);
       },
       "page"},
      {"focus 0 from the page",
       [](Console &c, Clock::time_point now) {
         EXPECT_EQ(c.execute(1, 19, 0, now).status, Console::Status::Done);
       },
       "page"},
      {"the watchdog's stop, when the lease runs out at 700 ms",
       [](Console &, Clock::time_point) {}, "watchdog"},
      {"the shutdown stop",
       [](Console &c, Clock::time_point now) { c.close(now); }, "shutdown"},
  };
  for (const Row &row : rows) {
    Recording line;
    Console console(linkedDriver(), line, line, {1});
    console.move(1, 1200, 0, 0, kZero);
    runUntil(console, line, kZero + milliseconds(699));
    // The idle line takes the first aux frame at once: fill again after it.
    int queued = 0;
    for (int round = 0; round < 2; ++round) {
      while (queued < 100 &&
             console.event(1, "AUX1", "press", line.now).status ==
                 Console::Status::Done)
        ++queued;
      console.tick(line.now);
    }
    EXPECT_EQ(console.event(1, "AUX1", "press", line.now).status,
              Console::Status::LineBusy)
        << row.name;
    row.stop(console, line.now);
    runUntil(console, line, kZero + milliseconds(3000));
    // The move, the aux frames, the stop.
    EXPECT_EQ(line.sent.size(), static_cast<std::size_t>(queued) + 2)
        << row.name;
    EXPECT_EQ(line.sent.back().frame, kStop) << row.name;
    EXPECT_EQ(line.sent.back().source, row.source) << row.name;
  }
}

// A line that fails carries nothing more, not even the stops of the
// shutdown, and the console says why.
TEST(Console, AFailedLineSendsNothingMoreAndSaysSo) {
  Recording line(1); // the second frame fails
  Console console(linkedDriver(), line, line, {1});
  console.move(1, 1200, 0, 0, kZero);
  console.event(1, "AUX1", "press", kZero);
  runUntil(console, line, kZero + milliseconds(100));
  EXPECT_TRUE(console.lineFailed());
  EXPECT_EQ(console.lineError(), "line gone");
  console.close(line.now);
  runUntil(console, line, kZero + milliseconds(200));
  EXPECT_EQ(line.frames(), std::vector<std::string>{"A0 00 00 02 1C 00 AF 11"});
}

TEST(Console, PacesTheLineAtTheFrameTime) {
  Recording line;
  Console console(linkedDriver(), line, line, {1});
  console.event(1, "NORTH", "press", kZero);
  console.event(1, "AUX1", "press", kZero);
  runUntil(console, line, kZero + milliseconds(100));
  ASSERT_EQ(line.sent.size(), 3u);
  // The step and its stop together, then the aux frame two frame times on.
  EXPECT_EQ(line.sent[0].ms, 0);
  EXPECT_EQ(line.sent[1].ms, 0);
  EXPECT_EQ(line.sent[2].ms, 33);
}

} // namespace
} // namespace ptzconsole
