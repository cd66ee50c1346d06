// The motion watchdog's leases: what runs out, what renews, what ends one,
// and a move's axes each on its own lease.
#include "watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

using std::chrono::milliseconds;

using hostcore::Effect;

// Each step is a request at a time (what it leaves the camera doing) or a
// look at which leases ran out then.
struct Step {
  int atMs;
  int camera;               // 0: look
  Effect effect;            // the request's
  std::vector<int> expired; // for a look
};

struct WatchdogCase {
  const char *name;
  std::vector<Step> steps;
};

// A lens drive, a stop, a button.
constexpr Effect kDrive = Effect::Starts;
constexpr Effect kStop = Effect::Ends;
constexpr Effect kButton = Effect::Keeps;
constexpr Effect kLook = Effect::Keeps;

std::vector<WatchdogCase> watchdogCases() {
  return {
      {"a drive not renewed runs out after the lease, once",
       {{0, 1, kDrive, {}},
        {699, 0, kLook, {}},
        {700, 0, kLook, {1}},
        {2000, 0, kLook, {}}}},
      {"renewals keep the drive alive",
       {{0, 1, kDrive, {}},
        {500, 1, kDrive, {}},
        {1000, 1, kDrive, {}},
        {1500, 0, kLook, {}},
        {1700, 0, kLook, {1}}}},
      {"a stop ends the lease",
       {{0, 1, kDrive, {}}, {100, 1, kStop, {}}, {5000, 0, kLook, {}}}},
      {"a button neither renews nor ends a drive",
       {{0, 1, kDrive, {}}, {600, 1, kButton, {}}, {700, 0, kLook, {1}}}},
      {"a button alone starts no lease",
       {{0, 1, kButton, {}}, {5000, 0, kLook, {}}}},
      {"cameras have leases of their own",
       {{0, 1, kDrive, {}},
        {300, 2, kDrive, {}},
        {700, 0, kLook, {1}},
        {900, 2, kStop, {}},
        {5000, 0, kLook, {}}}},
  };
}

// The page's lease.
Holder page() { return {0, milliseconds(700), "watchdog"}; }

// "camera pan tilt zoom source" for each that ran out.
std::vector<std::string> expiredAt(MotionWatchdog &watchdog,
                                   Clock::time_point now) {
  std::vector<std::string> out;
  for (const Expired &e : watchdog.expired(now))
    out.push_back(std::to_string(e.camera) + ' ' + std::to_string(e.left.pan) +
                  ' ' + std::to_string(e.left.tilt) + ' ' +
                  std::to_string(e.left.zoom) + ' ' + e.source);
  return out;
}

TEST(MotionWatchdog, StopsWhatIsNotRenewed) {
  for (const WatchdogCase &c : watchdogCases()) {
    MotionWatchdog watchdog;
    const Clock::time_point zero{};
    for (const Step &step : c.steps) {
      const Clock::time_point now = zero + milliseconds(step.atMs);
      if (step.camera == 0) {
        std::vector<std::string> expected;
        for (int camera : step.expired)
          expected.push_back(std::to_string(camera) + " 0 0 0 watchdog");
        EXPECT_EQ(expiredAt(watchdog, now), expected)
            << c.name << ", at " << step.atMs << " ms";
        continue;
      }
      watchdog.requested(step.camera, step.effect, now, page());
    }
  }
}

// A move renews the axes it names, pan and tilt together or zoom; when one
// runs out, what is left of the move runs on to its own deadline.
TEST(MotionWatchdog, EachAxisOfAMoveHasItsOwnLease) {
  struct Move {
    int atMs;
    Axes axes;
    Named named;
    int leaseMs;
  };
  struct Look {
    int atMs;
    std::vector<std::string> expired; // then, and nothing since the last
  };
  const Named panTilt{true, false};
  const Named zoom{false, true};
  const struct {
    const char *name;
    std::vector<Move> moves;
    std::vector<Look> looks;
  } rows[] = {
      {"pan for 2 s, then zoom for 60 s: the pan stops at 2 s, the zoom at "
       "60.5 s",
       {{0, {8000, 0, 0}, panTilt, 2000}, {500, {8000, 0, 1}, zoom, 60000}},
       {{2000, {"1 0 0 1 onvif timeout"}}, {60500, {"1 0 0 0 onvif timeout"}}}},
      {"a move naming both renews both",
       {{0, {8000, 0, 0}, panTilt, 2000},
        {1000, {8000, 0, 1}, {true, true}, 3000}},
       {{4000, {"1 0 0 0 onvif timeout"}}}},
      {"an axis left out keeps its lease, the one named takes the new",
       {{0, {0, 0, 1}, zoom, 1000}, {500, {8000, 0, 1}, panTilt, 1000}},
       {{1000, {"1 8000 0 0 onvif timeout"}},
        {1500, {"1 0 0 0 onvif timeout"}}}},
      {"a still move ends every lease",
       {{0, {8000, 0, 1}, {true, true}, 1000}, {500, {}, {true, true}, 1000}},
       {{5000, {}}}},
  };
  for (const auto &row : rows) {
    MotionWatchdog watchdog;
    const Clock::time_point zero{};
    for (const Move &move : row.moves)
      watchdog.moved(1, move.axes, move.named, zero + milliseconds(move.atMs),
                     {0, milliseconds(move.leaseMs), "onvif timeout"});
    for (const Look &look : row.looks) {
      const Clock::time_point at = zero + milliseconds(look.atMs);
      EXPECT_TRUE(expiredAt(watchdog, at - milliseconds(1)).empty())
          << row.name << ", before " << look.atMs << " ms";
      EXPECT_EQ(expiredAt(watchdog, at), look.expired)
          << row.name << ", at " << look.atMs << " ms";
    }
  }
}

TEST(MotionWatchdog, NextExpiryIsTheEarliestLease) {
  MotionWatchdog watchdog;
  const Clock::time_point zero{};
  EXPECT_FALSE(watchdog.nextExpiry());
  watchdog.requested(2, kDrive, zero + milliseconds(100), page());
  watchdog.requested(1, kDrive, zero + milliseconds(50), page());
  EXPECT_EQ(watchdog.nextExpiry(), zero + milliseconds(750));
}

} // namespace
} // namespace console
