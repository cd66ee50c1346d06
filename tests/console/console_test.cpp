// The console with the driver linked in and a recording line: what reaches
// the wire for the page's requests, how each request is answered, the stops
// it sends on its own, and the latched buttons.
#include "console.h"

#include "frame_vocabulary.h"
#include "pelco_spectra_p.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace console {
namespace {

using std::chrono::milliseconds;

// The requests as a front end builds them.
Request ask(int camera, common::Intent intent) {
  Request request;
  request.camera = camera;
  request.intent = std::move(intent);
  return request;
}
Request move(int camera, std::int32_t pan, std::int32_t tilt,
             std::int32_t zoom) {
  return ask(camera, common::MoveIntent{{pan, tilt, zoom}, {true, true}});
}
Request button(int camera, std::string id, bool press) {
  return ask(camera, common::ButtonIntent{std::move(id), press});
}
Request toggle(int camera, std::string id) {
  return ask(camera, common::ToggleIntent{std::move(id)});
}
Request preset(int camera, bool store, std::int32_t number) {
  return ask(camera, common::PresetIntent{store, number});
}
Request lens(int camera, std::int32_t drive) {
  return ask(camera, common::LensIntent{common::Lens::Focus, drive});
}
Request command(int camera, std::int32_t number, std::int32_t value) {
  return ask(camera, common::CommandIntent{number, value});
}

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

// The line as the server runs it for the console, which fails from the
// given frame on, and everything the console reports.
class Recording final : public Listener {
public:
  explicit Recording(std::size_t failAt = SIZE_MAX) : failAt_(failAt) {}

  void frameSent(const Transmission &request, const Frame &frame,
                 const std::string & /*meaning*/) override {
    sent.push_back({static_cast<long>((now - kZero) / milliseconds(1)),
                    hostcore::hexOf(frame), request.source});
  }
  void answered(Ticket ticket, const Answer &answer) override {
    answers[ticket] = answer.status;
  }
  void latched(int camera, const std::string &button, bool on) override {
    latches.push_back(std::to_string(camera) + " " + button +
                      (on ? " on" : " off"));
  }

  // Writes what is due, as the line's thread would.
  void write(Console &console) {
    while (std::optional<Transmission> request = console.due(now)) {
      attempts_ += request->frames.size();
      if (attempts_ > failAt_)
        return console.lineLost("line gone", &*request);
      console.written(*request);
    }
  }

  std::vector<std::string> frames() const {
    std::vector<std::string> out;
    for (const Sent &s : sent)
      out.push_back(s.frame);
    return out;
  }

  Clock::time_point now{};
  std::vector<Sent> sent;
  std::map<Ticket, Status> answers;
  std::vector<std::string> latches;

private:
  std::size_t failAt_;
  std::size_t attempts_ = 0;
};

// Runs the console's line until `until`, waking when it asks to.
void runUntil(Console &console, Recording &line, Clock::time_point until) {
  while (line.now <= until) {
    line.write(console);
    const std::optional<Clock::time_point> wake = console.wake();
    if (!wake || *wake > until)
      break;
    line.now = std::max(*wake, line.now + std::chrono::microseconds(1));
  }
  line.now = until;
}

const char *const kStop = "A0 00 00 00 00 00 AF 0F";
const char *const kPanRight = "A0 00 00 02 1C 00 AF 11";
const char *const kAux1Set = "A0 00 00 09 00 01 AF 07";
const char *const kAux1Clear = "A0 00 00 0B 00 01 AF 05";

struct RequestRow {
  const char *name;
  std::vector<std::string> frames;
  Status status;
  std::int32_t result;
  std::function<Admission(Console &)> call; // queued: Done with a ticket
};

std::vector<RequestRow> sendingRows() {
  return {
      {"AUX1 pressed",
       {kAux1Set},
       Status::Done,
       0,
       [](Console &c) { return c.submit(button(1, "AUX1", true), kZero); }},
      {"AUX1 released",
       {kAux1Clear},
       Status::Done,
       0,
       [](Console &c) { return c.submit(button(1, "AUX1", false), kZero); }},
      {"OPEN_MENU, both frames",
       {"A0 00 00 07 00 5F AF 57", "A0 00 00 03 00 5F AF 53"},
       Status::Done,
       0,
       [](Console &c) {
         return c.submit(button(1, "OPEN_MENU", true), kZero);
       }},
      {"go to preset 95",
       {"A0 00 00 07 00 5F AF 57"},
       Status::Done,
       0,
       [](Console &c) { return c.submit(preset(1, false, 95), kZero); }},
      {"set preset 255, the document's last",
       {"A0 00 00 03 00 FF AF F3"},
       Status::Done,
       0,
       [](Console &c) { return c.submit(preset(1, true, 255), kZero); }},
      {"pan right, tilt down",
       {"A0 00 00 12 1C 06 AF 07"},
       Status::Done,
       0,
       [](Console &c) { return c.submit(move(1, 1200, -40, 0), kZero); }},
      // Far beyond the tables' top speed the driver's scaling would
      // overflow: the console keeps requests at the top speed.
      {"a huge pan is the top speed",
       {"A0 00 00 02 3F 00 AF 32"},
       Status::Done,
       0,
       [](Console &c) { return c.submit(move(1, INT32_MAX, 0, 0), kZero); }},
      {"a huge tilt down is the top speed",
       {"A0 00 00 10 00 3F AF 20"},
       Status::Done,
       0,
       [](Console &c) { return c.submit(move(1, 0, INT32_MIN, 0), kZero); }},
      {"the second camera's address",
       {"A0 01 00 09 00 01 AF 06"},
       Status::Done,
       0,
       [](Console &c) { return c.submit(button(2, "AUX1", true), kZero); }},
  };
}

// Refused before the driver is asked, or by the driver: nothing is sent.
std::vector<RequestRow> refusedRows() {
  return {
      {"a button the document does not declare",
       {},
       Status::Refused,
       0,
       [](Console &c) { return c.submit(button(1, "aux1", true), kZero); }},
      {"a button's id with a NUL and more after it",
       {},
       Status::Refused,
       0,
       [](Console &c) {
         return c.submit(button(1, std::string("AUX1\0junk", 9), true), kZero);
       }},
      {"preset 0, below the document's range",
       {},
       Status::Refused,
       -2,
       [](Console &c) { return c.submit(preset(1, false, 0), kZero); }},
      {"preset 256, above it (it would wrap to 0 on the wire)",
       {},
       Status::Refused,
       -2,
       [](Console &c) { return c.submit(preset(1, true, 256), kZero); }},
      {"a command the driver does not know",
       {},
       Status::Refused,
       -1,
       [](Console &c) { return c.submit(command(1, 18, 1), kZero); }},
      {"a toggle of a button that is not latched",
       {},
       Status::Refused,
       0,
       [](Console &c) { return c.submit(toggle(1, "NORTH"), kZero); }},
      {"an unknown camera",
       {},
       Status::UnknownCamera,
       0,
       [](Console &c) { return c.submit(move(3, 100, 0, 0), kZero); }},
  };
}

TEST(Console, SendsWhatTheDriverProducesForEachRequest) {
  std::vector<RequestRow> rows = sendingRows();
  for (RequestRow &row : refusedRows())
    rows.push_back(std::move(row));
  for (const RequestRow &row : rows) {
    Recording line;
    Console console(linkedDriver(), line, {1, 2});
    const Admission taken = row.call(console);
    EXPECT_EQ(taken.answer.status, row.status) << row.name;
    EXPECT_EQ(taken.answer.result, row.result) << row.name;
    EXPECT_EQ(taken.answer.reason.empty(), row.status != Status::Refused)
        << row.name;
    EXPECT_EQ(taken.ticket != 0, !row.frames.empty()) << row.name;
    runUntil(console, line, kZero + milliseconds(100));
    EXPECT_EQ(line.frames(), row.frames) << row.name;
    if (taken.ticket != 0) {
      EXPECT_EQ(line.answers[taken.ticket], Status::Done) << row.name;
    }
  }
}

TEST(Console, StopsAMoveThePageNoLongerRenews) {
  Recording line;
  Console console(linkedDriver(), line, {1});
  // The page renews every 200 ms for a second, then goes away.
  for (int ms = 0; ms <= 1000; ms += 200) {
    runUntil(console, line, kZero + milliseconds(ms));
    console.submit(move(1, 1200, 0, 0), line.now);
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
    Request asked;       // the move, with its lease and source
    bool pageFirst;      // a page's move, whose lease was running, before it
    long stoppedAt;      // ms; 0: never stopped
    const char *endedBy; // the stop's name in the frame log
  };
  const auto leased = [](milliseconds lease) {
    Request asked = move(1, 1200, 0, 0);
    asked.source.name = "onvif";
    asked.lease = lease;
    return asked;
  };
  const Row rows[] = {
      {"no lease", leased(milliseconds(0)), false, 0, ""},
      {"no lease, over a page's move", leased(milliseconds(0)), true, 0, ""},
      {"a lease of 3 s", leased(milliseconds(3000)), false, 3000,
       "onvif timeout"},
      {"the page's lease", move(1, 1200, 0, 0), false, 700, "watchdog"},
  };
  for (const Row &row : rows) {
    Recording line;
    Console console(linkedDriver(), line, {1});
    if (row.pageFirst) {
      console.submit(move(1, 600, 0, 0), kZero);
      runUntil(console, line, kZero + milliseconds(100));
    }
    const Clock::time_point start = line.now;
    console.submit(row.asked, start);
    runUntil(console, line, start + milliseconds(10000));
    ASSERT_FALSE(line.sent.empty()) << row.name;
    const Sent &last = line.sent.back();
    if (row.stoppedAt == 0) {
      EXPECT_NE(last.frame, kStop) << row.name;
      EXPECT_EQ(last.source, row.asked.source.name) << row.name;
      continue;
    }
    EXPECT_EQ(last.frame, kStop) << row.name;
    EXPECT_EQ(last.source, row.endedBy) << row.name;
    EXPECT_GE(last.ms, row.stoppedAt) << row.name;
    EXPECT_LT(last.ms, row.stoppedAt + 100) << row.name;
  }
}

TEST(Console, AStopFromThePageLeavesTheWatchdogNothingToDo) {
  Recording line;
  Console console(linkedDriver(), line, {1});
  console.submit(move(1, 1200, 0, 0), kZero);
  runUntil(console, line, kZero + milliseconds(100));
  console.submit(move(1, 0, 0, 0), line.now);
  runUntil(console, line, kZero + milliseconds(5000));
  ASSERT_EQ(line.sent.size(), 2u);
  EXPECT_EQ(line.sent[1].source, "page");
}

// A move still waiting when the stop comes would start the camera again
// after it: it is never sent, and its requester is told.
TEST(Console, AStopSupersedesTheMovesThatWaitBeforeIt) {
  Recording line;
  Console console(linkedDriver(), line, {1, 2});
  console.submit(button(1, "AUX2", true), kZero);
  line.write(console); // the line is busy for a frame time now
  const Ticket moved = console.submit(move(1, 1200, 0, 0), kZero).ticket;
  const Ticket focus = console.submit(lens(1, 5), kZero).ticket;
  const Ticket other = console.submit(move(2, 1200, 0, 0), kZero).ticket;
  const Ticket stop = console.submit(move(1, 0, 0, 0), kZero).ticket;
  const Ticket again = console.submit(move(1, 0, 0, 0), kZero).ticket;
  EXPECT_EQ(line.answers[moved], Status::Superseded);
  EXPECT_EQ(line.answers[focus], Status::Superseded);
  runUntil(console, line, kZero + milliseconds(100));
  const std::vector<std::string> expected = {"A0 00 00 09 00 02 AF 04", kStop,
                                             "A0 01 00 02 1C 00 AF 10"};
  EXPECT_EQ(line.frames(), expected);
  for (Ticket written : {other, stop, again})
    EXPECT_EQ(line.answers[written], Status::Done);
}

TEST(Console, StopsEveryCameraWhenClosedAndThenRefuses) {
  Recording line;
  Console console(linkedDriver(), line, {1, 2});
  console.submit(button(1, "AUX2", true), kZero);
  console.close(kZero);
  EXPECT_EQ(console.submit(move(1, 100, 0, 0), kZero).answer.status,
            Status::Closing);
  EXPECT_FALSE(console.drained());
  runUntil(console, line, kZero + milliseconds(100));
  EXPECT_TRUE(console.drained());
  // Stops go out of turn: camera 2's first, then camera 1's, which waits
  // behind its own aux frame.
  const std::vector<std::string> expected = {"A0 01 00 00 00 00 AF 0E",
                                             "A0 00 00 09 00 02 AF 04", kStop};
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
         EXPECT_EQ(c.submit(move(1, 0, 0, 0), now).ticket != 0, true);
       },
       "page"},
      {"focus 0 from the page",
       [](Console &c, Clock::time_point now) {
         EXPECT_EQ(c.submit(lens(1, 0), now).ticket != 0, true);
       },
       "page"},
      {"the watchdog's stop, when the lease runs out at 700 ms",
       [](Console &, Clock::time_point) {}, "watchdog"},
      {"the shutdown stop",
       [](Console &c, Clock::time_point now) { c.close(now); }, "shutdown"},
  };
  for (const Row &row : rows) {
    Recording line;
    Console console(linkedDriver(), line, {1});
    console.submit(move(1, 1200, 0, 0), kZero);
    runUntil(console, line, kZero + milliseconds(699));
    // The idle line takes the first aux frame at once: fill again after it.
    int queued = 0;
    for (int round = 0; round < 2; ++round) {
      while (queued < 100 &&
             console.submit(button(1, "AUX1", true), line.now).ticket != 0)
        ++queued;
      line.write(console);
    }
    EXPECT_EQ(console.submit(button(1, "AUX1", true), line.now).answer.status,
              Status::LineBusy)
        << row.name;
    row.stop(console, line.now);
    runUntil(console, line, kZero + milliseconds(3000));
    // The move, the aux frames, the stop.
    EXPECT_EQ(line.sent.size(), static_cast<std::size_t>(queued) + 2)
        << row.name;
    EXPECT_EQ(line.sent.back().frame, kStop) << row.name;
    EXPECT_EQ(line.sent.back().source, row.source) << row.name;
    // A refused request took no ticket: every ticket given is answered, so
    // that a requester waiting for a range of them hears of each.
    for (Ticket t = 1; t <= console.lastTicket(); ++t)
      EXPECT_EQ(line.answers.count(t), 1U) << row.name << ": ticket " << t;
  }
}

// A line that fails carries nothing more, every request that waited for it
// hears so, and new ones are refused until it is back; then every camera
// gets the all-stop frame first.
TEST(Console, ALostLineAnswersWhatWaitedAndStopsEveryCameraWhenBack) {
  Recording line(1); // the second frame fails
  Console console(linkedDriver(), line, {1, 2});
  const Ticket moved = console.submit(move(1, 1200, 0, 0), kZero).ticket;
  const Ticket aux = console.submit(button(1, "AUX1", true), kZero).ticket;
  const Ticket other = console.submit(move(2, 1200, 0, 0), kZero).ticket;
  runUntil(console, line, kZero + milliseconds(100));
  EXPECT_TRUE(console.lineFailed());
  EXPECT_EQ(console.lineError(), "line gone");
  EXPECT_EQ(line.answers[moved], Status::Done);
  EXPECT_EQ(line.answers[aux], Status::LineLost);
  EXPECT_EQ(line.answers[other], Status::LineLost);
  EXPECT_EQ(console.submit(move(1, 1200, 0, 0), line.now).answer.status,
            Status::LineLost);
  EXPECT_EQ(console.latches(1).at("AUX1"), false);
  EXPECT_EQ(line.frames(), std::vector<std::string>{kPanRight});

  Recording back;
  Console again(linkedDriver(), back, {1, 2});
  again.lineLost("line gone");
  again.lineBack(kZero);
  again.submit(button(1, "AUX1", true), kZero);
  runUntil(again, back, kZero + milliseconds(100));
  const std::vector<std::string> expected = {kStop, "A0 01 00 00 00 00 AF 0E",
                                             kAux1Set};
  EXPECT_EQ(back.frames(), expected);
  EXPECT_EQ(back.sent.front().source, "line back");
}

// A click presses a latched button that is off and releases one that is on;
// what a click changes is the last wish, what the pages see is what went
// out, and a wish the line lost falls back.
TEST(Console, LatchedButtonsToggleAndShowWhatWasWritten) {
  Recording line;
  Console console(linkedDriver(), line, {1, 2});
  EXPECT_EQ(console.submit(toggle(1, "AUX1"), kZero).answer.latched, true);
  EXPECT_EQ(console.submit(toggle(1, "AUX1"), kZero).answer.latched, false);
  EXPECT_EQ(console.latches(1).at("AUX1"), false) << "nothing written yet";
  runUntil(console, line, kZero + milliseconds(100));
  EXPECT_EQ(console.submit(toggle(1, "AUX1"), line.now).answer.latched, true);
  EXPECT_EQ(console.submit(toggle(2, "AUX1"), line.now).answer.latched, true);
  console.submit(button(1, "AUX2", true),
                 line.now); // press and hold latches too
  runUntil(console, line, kZero + milliseconds(200));
  const std::vector<std::string> frames = {kAux1Set, kAux1Clear, kAux1Set,
                                           "A0 01 00 09 00 01 AF 06",
                                           "A0 00 00 09 00 02 AF 04"};
  EXPECT_EQ(line.frames(), frames);
  const std::vector<std::string> latches = {
      "1 AUX1 on", "1 AUX1 off", "1 AUX1 on", "2 AUX1 on", "1 AUX2 on"};
  EXPECT_EQ(line.latches, latches);
  const std::map<std::string, bool> one = {
      {"AUX1", true}, {"AUX2", true}, {"AUX3", false}, {"AUX4", false}};
  EXPECT_EQ(console.latches(1), one);

  Recording failing(0);
  Console lost(linkedDriver(), failing, {1});
  lost.submit(toggle(1, "AUX1"), kZero);
  runUntil(lost, failing, kZero + milliseconds(100));
  lost.lineBack(failing.now);
  EXPECT_EQ(lost.submit(toggle(1, "AUX1"), failing.now).answer.latched, true)
      << "the lost press is not taken as done";
}

// A page that goes away has its own motion stopped at once; motion that
// someone else renewed since is theirs.
TEST(Console, AnOwnerGoneStopsTheMotionItStarted) {
  Recording line;
  Console console(linkedDriver(), line, {1, 2});
  const auto owned = [](Request request, Owner owner) {
    request.owner = owner;
    return request;
  };
  console.submit(owned(move(1, 1200, 0, 0), 7), kZero);
  console.submit(owned(move(2, 1200, 0, 0), 7), kZero);
  console.submit(owned(move(2, 1300, 0, 0), 8), kZero);
  runUntil(console, line, kZero + milliseconds(100));
  console.release(7, line.now);
  runUntil(console, line, kZero + milliseconds(200));
  ASSERT_EQ(line.sent.size(), 3u);
  EXPECT_EQ(line.sent[2].frame, kStop);
  EXPECT_EQ(line.sent[2].source, "page closed");
  EXPECT_EQ(line.sent[2].ms, 100);
}

TEST(Console, PacesTheLineAtTheFrameTime) {
  Recording line;
  Console console(linkedDriver(), line, {1});
  console.submit(button(1, "NORTH", true), kZero);
  console.submit(button(1, "AUX1", true), kZero);
  runUntil(console, line, kZero + milliseconds(100));
  ASSERT_EQ(line.sent.size(), 3u);
  // The step and its stop together, then the aux frame two frame times on.
  EXPECT_EQ(line.sent[0].ms, 0);
  EXPECT_EQ(line.sent[1].ms, 0);
  EXPECT_EQ(line.sent[2].ms, 33);
}

} // namespace
} // namespace console
