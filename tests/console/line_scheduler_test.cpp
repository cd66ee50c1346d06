// The line's pace: each case submits requests at given times and lists
// what goes out when, as "ms frame". A frame takes 10 ms here so that the
// times read plainly; the 4800-baud figure has its own check.
#include "line_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace console {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr TransmissionKind M = TransmissionKind::Move;
constexpr TransmissionKind D = TransmissionKind::Drive;
constexpr TransmissionKind O = TransmissionKind::Ordered;
constexpr TransmissionKind S = TransmissionKind::Stop;

// One request handed to the scheduler. A case lists them in order of time, because play takes them
// by index and looks no further than the next one.
struct Submit {
  int atMs;
  int camera;
  TransmissionKind kind;
  std::vector<std::string> frames; // one-letter names, stored in byte 3
  // What submit should answer. play reports a mismatch either way, so a request taken that should
  // have been refused fails the case too.
  bool accepted = true;
};

struct SchedulerCase {
  const char *name;
  std::vector<Submit> submits;
  std::vector<std::string> sent;
  int backlogMs = 1000;
};

// Puts the first two characters in bytes 3 and 4: "M1" becomes 'M' and '1', "X" becomes 'X' and 0,
// which nameOf reads as a one-letter name. A third character is dropped, so names must differ in
// their first two.
Frame named(const std::string &name) {
  Frame frame{};
  frame[3] = static_cast<std::uint8_t>(name[0]);
  frame[4] = static_cast<std::uint8_t>(name.size() > 1 ? name[1] : 0);
  return frame;
}

std::string nameOf(const Frame &frame) {
  std::string name(1, static_cast<char>(frame[3]));
  if (frame[4] != 0)
    name += static_cast<char>(frame[4]);
  return name;
}

// Plays the case, waking exactly when a request arrives or the line frees.
std::vector<std::string> play(const SchedulerCase &c,
                              std::vector<std::string> &refusals) {
  LineScheduler scheduler(milliseconds(10), milliseconds(c.backlogMs));
  const Clock::time_point zero{};
  std::vector<std::string> sent;
  std::size_t i = 0;
  Clock::time_point now = zero;
  for (;;) {
    // Everything that has arrived by now is submitted before the line is asked for a frame, so
    // requests of the same millisecond compete: in the last backlog case the stop listed last goes
    // out first, at 0 ms.
    while (i < c.submits.size() &&
           zero + milliseconds(c.submits[i].atMs) <= now) {
      const Submit &s = c.submits[i++];
      std::vector<Frame> frames;
      for (const std::string &f : s.frames)
        frames.push_back(named(f));
      const bool accepted =
          scheduler.submit({s.camera, s.kind, frames, "", {}, {}, {}}, now)
              .accepted;
      if (accepted != s.accepted)
        refusals.push_back(s.frames.front() +
                           (accepted ? " accepted" : " refused"));
    }
    // Asks until the scheduler has nothing more to give at this instant. The frames of one
    // transmission share its time, so a keypad burst reads "0 K1", "0 K2"; the line is then taken
    // for 20 ms, not 10.
    while (std::optional<Transmission> r = scheduler.next(now))
      for (const Frame &frame : r->frames)
        sent.push_back(
            std::to_string(
                std::chrono::duration_cast<milliseconds>(now - zero).count()) +
            " " + nameOf(frame));
    std::optional<Clock::time_point> wake = scheduler.nextDue();
    if (wake)
      wake = std::max(*wake, now);
    // An arrival before the line frees must be submitted at its own time: a move at 2 ms has to be
    // there when the frame for 10 ms is chosen.
    if (i < c.submits.size()) {
      Clock::time_point arrival = zero + milliseconds(c.submits[i].atMs);
      wake = wake ? std::min(*wake, arrival) : arrival;
    }
    if (!wake)
      return sent;
    now = *wake;
  }
}

// Many cases open with an X at 0 ms to occupy the line, so that the requests after it wait
// together until 10 ms and their order can be seen.
std::vector<SchedulerCase> schedulerCases() {
  // The flood case shows the limit on a stop's privilege. S1 takes the idle line at 0 and S2
  // passes b1 and c at 10. Camera 1 has then had its pass, so S3 waits while b1 goes at 20; S4
  // takes S3's place at 25, c goes at 30 and S4 at 40. In the next case camera 2 is served at 20,
  // which gives camera 1 its pass back: S2 arrives at 25 and goes at 30, ahead of b3.
  return {
      {"an idle line sends at once",
       {{0, 1, O, {"X"}}, {50, 1, O, {"Y"}}},
       {"0 X", "50 Y"}},
      {"requests wait for the line, one frame time each",
       {{0, 1, O, {"A"}}, {1, 1, O, {"B"}}, {2, 1, O, {"C"}}},
       {"0 A", "10 B", "20 C"}},
      {"waiting moves of a camera are replaced by the latest",
       {{0, 1, M, {"M1"}}, {1, 1, M, {"M2"}}, {2, 1, M, {"M3"}}},
       {"0 M1", "10 M3"}},
      {"a stop after a waiting move keeps the move and follows it",
       {{0, 1, M, {"M1"}}, {1, 1, M, {"M2"}}, {2, 1, O, {"S"}}},
       {"0 M1", "10 M2", "20 S"}},
      {"a move after a stop neither replaces nor passes it",
       {{0, 1, O, {"X"}},
        {1, 1, O, {"S"}},
        {2, 1, M, {"M2"}},
        {3, 1, M, {"M3"}}},
       {"0 X", "10 S", "20 M3"}},
      {"a move after an aux frame is not merged into the move before it",
       {{0, 1, O, {"X"}},
        {1, 1, M, {"M1"}},
        {2, 1, O, {"A"}},
        {3, 1, M, {"M2"}}},
       {"0 X", "10 M1", "20 A", "30 M2"}},
      {"a keypad burst goes out back to back and holds the line for both",
       {{0, 1, O, {"K1", "K2"}}, {1, 1, M, {"M"}}},
       {"0 K1", "0 K2", "20 M"}},
      {"a burst behind a move is not split by later moves",
       {{0, 1, O, {"X"}},
        {1, 1, M, {"M1"}},
        {2, 1, O, {"K1", "K2"}},
        {3, 1, M, {"M2"}}},
       {"0 X", "10 M1", "20 K1", "20 K2", "40 M2"}},
      {"moves coalesce per camera and keep their place",
       {{0, 1, O, {"X"}},
        {1, 1, M, {"a1"}},
        {2, 2, M, {"b1"}},
        {3, 1, M, {"a2"}}},
       {"0 X", "10 a2", "20 b1"}},
      {"another camera's move is replaced where it waits, ahead of a later stop",
       {{0, 1, O, {"X"}},
        {1, 2, M, {"b1"}},
        {2, 1, O, {"S"}},
        {3, 2, M, {"b2"}}},
       {"0 X", "10 b2", "20 S"}},
      {"a stop supersedes its camera's waiting move and drive, not others'",
       {{0, 1, O, {"X"}},
        {1, 1, M, {"M1"}},
        {2, 1, D, {"F"}},
        {3, 2, M, {"b1"}},
        {4, 1, S, {"S"}}},
       {"0 X", "10 S", "20 b1"}},
      {"a stop goes out of turn, ahead of every other camera, then turns resume",
       {{0, 1, O, {"X"}},
        {1, 2, M, {"b1"}},
        {1, 3, O, {"c"}},
        {1, 4, M, {"d1"}},
        {2, 5, S, {"s"}},
        {3, 2, M, {"b2"}}},
       {"0 X", "10 s", "20 b2", "30 c", "40 d1"}},
      {"a stop goes out of turn behind its own camera's commands",
       {{0, 1, O, {"X"}},
        {1, 1, O, {"A"}},
        {2, 2, M, {"b1"}},
        {3, 1, S, {"S"}}},
       {"0 X", "10 A", "20 S", "30 b1"}},
      {"a camera's stop at the front goes before one behind its commands",
       {{0, 1, O, {"X"}}, {1, 1, O, {"A"}}, {2, 1, S, {"S"}}, {3, 2, S, {"s"}}},
       {"0 X", "10 s", "20 A", "30 S"}},
      {"one camera's flood of stops passes the others once, then takes turns",
       {{0, 1, S, {"S1"}},
        {1, 2, M, {"b1"}},
        {2, 3, O, {"c"}},
        {5, 1, S, {"S2"}},
        {15, 1, S, {"S3"}},
        {25, 1, S, {"S4"}}},
       {"0 S1", "10 S2", "20 b1", "30 c", "40 S4"}},
      {"a camera's stop goes out of turn again once the others had theirs",
       {{0, 1, O, {"X"}},
        {1, 2, M, {"b1"}},
        {2, 1, S, {"S1"}},
        {11, 2, M, {"b2"}},
        {21, 2, M, {"b3"}},
        {25, 1, S, {"S2"}}},
       {"0 X", "10 S1", "20 b2", "30 S2", "40 b3"}},
      {"a camera that waits goes before one that had the line",
       {{0, 1, O, {"A1"}},
        {0, 1, O, {"A2"}},
        {0, 2, O, {"B1"}},
        {0, 1, O, {"A3"}},
        {0, 2, O, {"B2"}}},
       {"0 A1", "10 B1", "20 A2", "30 B2", "40 A3"}},
      {"repeated stops of a camera collapse into one",
       {{0, 1, O, {"X"}},
        {1, 1, S, {"S1"}},
        {2, 1, S, {"S2"}},
        {3, 1, S, {"S3"}}},
       {"0 X", "10 S3"}},
      {"one camera's stop flood does not pass another camera's stop",
       {{0, 1, O, {"X"}},
        {1, 2, S, {"s"}},
        {2, 1, S, {"S1"}},
        {3, 1, S, {"S2"}},
        {4, 1, S, {"S3"}}},
       {"0 X", "10 s", "20 S3"}},
      {"a move after a stop waits behind it",
       {{0, 1, O, {"X"}}, {1, 1, S, {"S"}}, {2, 1, M, {"M"}}},
       {"0 X", "10 S", "20 M"}},
  };
}

// A backlog of 30 ms: three frames.
std::vector<SchedulerCase> backlogCases() {
  // In the first case A, B and C fill the backlog at 0 ms, so M1 and m1 are refused. A goes out
  // and leaves room for M2 at 1 ms; M3 finds the backlog full again but takes M2's place and adds
  // nothing. In the second, both stops are taken on top of three waiting frames, and s goes first
  // because no command of camera 2 stands before it.
  return {
      {"a full backlog refuses new requests but still takes a replacing move",
       {{0, 1, O, {"A"}},
        {0, 1, O, {"B"}},
        {0, 1, O, {"C"}},
        {0, 1, M, {"M1"}, false},
        {0, 2, M, {"m1"}, false},
        {1, 1, M, {"M2"}},
        {2, 1, M, {"M3"}}},
       {"0 A", "10 B", "20 C", "30 M3"},
       30},
      {"a full backlog still takes a stop, behind its camera's commands",
       {{0, 1, O, {"A"}},
        {0, 1, O, {"B"}},
        {0, 1, O, {"C"}},
        {0, 1, O, {"D"}, false},
        {0, 1, S, {"S"}},
        {0, 2, S, {"s"}}},
       {"0 s", "10 A", "20 B", "30 C", "40 S"},
       30},
  };
}

TEST(LineScheduler, SendsInOrderAndCoalescesMoves) {
  std::vector<SchedulerCase> cases = schedulerCases();
  for (SchedulerCase &c : backlogCases())
    cases.push_back(std::move(c));
  for (const SchedulerCase &c : cases) {
    std::vector<std::string> refusals;
    std::vector<std::string> sent = play(c, refusals);
    EXPECT_EQ(sent, c.sent) << c.name;
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(refusals.empty()) << c.name << ": " << refusals.front();
  }
}

// Who waits for what: the requests a stop supersedes are told so at once;
// a replacing move and a collapsing stop carry the earlier ones' tickets to
// the line.
TEST(LineScheduler, TicketsFollowTheFramesThatAnswerThem) {
  LineScheduler scheduler(milliseconds(10), milliseconds(1000));
  const Clock::time_point zero{};
  auto submit = [&](int camera, TransmissionKind kind, Ticket ticket) {
    return scheduler.submit({camera, kind, {Frame{}}, "", {ticket}, {}, {}},
                            zero);
  };
  ASSERT_TRUE(submit(1, O, 1).accepted);
  ASSERT_TRUE(scheduler.next(zero)); // the line is now busy
  submit(1, M, 2);
  submit(1, M, 3);
  submit(1, D, 4);
  submit(2, M, 5);
  // Ticket 2 was already merged into move 3, yet both are handed back along with the drive's 4.
  // Camera 2's move, 5, is left alone.
  const LineScheduler::Submitted stop = submit(1, S, 6);
  EXPECT_TRUE(stop.accepted);
  EXPECT_EQ(stop.superseded, (std::vector<Ticket>{2, 3, 4}));
  // The second stop joins the waiting one instead of superseding it, so nobody is turned away and
  // 7 travels with 6.
  EXPECT_TRUE(submit(1, S, 7).superseded.empty());
  submit(2, M, 8);
  std::vector<std::vector<Ticket>> sent;
  for (Clock::time_point now = zero; !scheduler.empty();
       now = *scheduler.nextDue())
    if (std::optional<Transmission> r = scheduler.next(now))
      sent.push_back(r->tickets);
  // Two transmissions answer four tickets: the stop, which passes camera 2's move, then that move
  // with 8 in the place of 5. Tickets 2 to 4 must not show up again.
  EXPECT_EQ(sent, (std::vector<std::vector<Ticket>>{{6, 7}, {5, 8}}));
}

// However late the caller wakes (here a fixed delay after each due time,
// less than a frame), the line carries its 60 frames a second: the pace
// runs from when the line came free.
TEST(LineScheduler, CarriesSixtyFramesASecondAt4800Baud) {
  // A sixtieth of a second is 16666.67 us, here rounded up. Frame 59, counting from 0, is then due
  // at 983353 us and frame 60 at 1000020 us, just outside the second: hence exactly 60.
  EXPECT_EQ(kFrameTime4800, microseconds(16667));
  const Clock::time_point zero{};
  // Were the pace counted from each waking, lateness would add up: at 16000 us late a frame would
  // take 32667 us and only 31 would fit in the second.
  for (const microseconds lateBy : {microseconds(0), microseconds(900),
                                    microseconds(4000), microseconds(16000)}) {
    LineScheduler scheduler(kFrameTime4800, std::chrono::seconds(10));
    // More than a second can carry, so that a request is still waiting each time nextDue is
    // dereferenced below.
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(
          scheduler.submit({1, O, {Frame{}}, "", {}, {}, {}}, zero).accepted);
    int sentInFirstSecond = 0;
    Clock::time_point now = zero;
    while (now < zero + std::chrono::seconds(1)) {
      if (scheduler.next(now))
        ++sentInFirstSecond;
      now = std::max(now, *scheduler.nextDue() + lateBy);
    }
    EXPECT_EQ(sentInFirstSecond, 60)
        << "waking " << lateBy.count() << " us late";
  }
}

// A line left idle, or a caller held up for longer than a frame, does not
// send a burst to make up for the time: the frames start when they go.
TEST(LineScheduler, AnIdleLineStartsItsFramesWhenAsked) {
  LineScheduler scheduler(milliseconds(10), milliseconds(1000));
  const Clock::time_point zero{};
  ASSERT_TRUE(
      scheduler.submit({1, O, {Frame{}}, "", {}, {}, {}}, zero).accepted);
  ASSERT_TRUE(scheduler.next(zero));
  const Clock::time_point later = zero + milliseconds(500);
  ASSERT_TRUE(
      scheduler.submit({1, O, {Frame{}}, "", {}, {}, {}}, later).accepted);
  ASSERT_TRUE(
      scheduler.submit({1, O, {Frame{}}, "", {}, {}, {}}, later).accepted);
  // Three milliseconds late is less than a frame, so the pace still runs from 500 ms, when the
  // line could first have sent this one. The next is due at 510, not 513, and 509 is too early.
  ASSERT_TRUE(scheduler.next(later + milliseconds(3)));
  EXPECT_FALSE(scheduler.next(later + milliseconds(9)));
  EXPECT_EQ(*scheduler.nextDue(), later + milliseconds(10));
  // This is 30 ms past the due time of 510, more than a frame, and is not made up: the pace starts
  // anew at 540 and the next frame is due at 550.
  const Clock::time_point heldUp = later + milliseconds(40);
  ASSERT_TRUE(scheduler.next(heldUp));
  ASSERT_TRUE(
      scheduler.submit({1, O, {Frame{}}, "", {}, {}, {}}, heldUp).accepted);
  EXPECT_EQ(*scheduler.nextDue(), heldUp + milliseconds(10));
}

} // namespace
} // namespace console
