// The motion watchdog's leases: what runs out, what renews, what ends one.
#include "watchdog.h"

#include "frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ptzconsole {
namespace {

using std::chrono::milliseconds;

// Each step is a request at a time (the frames it produced) or a look at
// which leases ran out then.
struct Step {
  int atMs;
  int camera;                       // 0: look
  std::vector<const char *> frames; // the request's frames
  std::vector<int> expired;         // for a look
};

struct WatchdogCase {
  const char *name;
  std::vector<Step> steps;
};

const char *const kPanRight = "A0 00 00 02 1C 00 AF 11";
const char *const kStop = "A0 00 00 00 00 00 AF 0F";
const char *const kAux = "A0 00 00 09 00 01 AF 07";
const char *const kNorth = "A0 00 00 08 00 01 AF 06";

std::vector<WatchdogCase> watchdogCases() {
  return {
      {"a move not renewed runs out after the lease, once",
       {{0, 1, {kPanRight}, {}},
        {699, 0, {}, {}},
        {700, 0, {}, {1}},
        {2000, 0, {}, {}}}},
      {"renewals keep the move alive",
       {{0, 1, {kPanRight}, {}},
        {500, 1, {kPanRight}, {}},
        {1000, 1, {kPanRight}, {}},
        {1500, 0, {}, {}},
        {1700, 0, {}, {1}}}},
      {"a stop ends the lease",
       {{0, 1, {kPanRight}, {}}, {100, 1, {kStop}, {}}, {5000, 0, {}, {}}}},
      {"a keypad step ends in a stop and leaves nothing running",
       {{0, 1, {kPanRight}, {}},
        {100, 1, {kNorth, kStop}, {}},
        {5000, 0, {}, {}}}},
      {"an aux frame neither renews nor ends a move",
       {{0, 1, {kPanRight}, {}}, {600, 1, {kAux}, {}}, {700, 0, {}, {1}}}},
      {"an aux frame alone starts no lease",
       {{0, 1, {kAux}, {}}, {5000, 0, {}, {}}}},
      {"cameras have leases of their own",
       {{0, 1, {kPanRight}, {}},
        {300, 2, {kPanRight}, {}},
        {700, 0, {}, {1}},
        {900, 2, {kStop}, {}},
        {5000, 0, {}, {}}}},
  };
}

TEST(MotionWatchdog, StopsWhatIsNotRenewed) {
  for (const WatchdogCase &c : watchdogCases()) {
    MotionWatchdog watchdog(milliseconds(700));
    const Clock::time_point zero{};
    for (const Step &step : c.steps) {
      const Clock::time_point now = zero + milliseconds(step.atMs);
      if (step.camera == 0) {
        EXPECT_EQ(watchdog.expired(now), step.expired)
            << c.name << ", at " << step.atMs << " ms";
        continue;
      }
      std::vector<Frame> frames;
      for (const char *f : step.frames)
        frames.push_back(frameOf(f));
      watchdog.requested(step.camera, frames, now);
    }
  }
}

TEST(MotionWatchdog, NextExpiryIsTheEarliestLease) {
  MotionWatchdog watchdog(milliseconds(700));
  const Clock::time_point zero{};
  EXPECT_FALSE(watchdog.nextExpiry());
  watchdog.requested(2, {frameOf(kPanRight)}, zero + milliseconds(100));
  watchdog.requested(1, {frameOf(kPanRight)}, zero + milliseconds(50));
  EXPECT_EQ(watchdog.nextExpiry(), zero + milliseconds(750));
}

} // namespace
} // namespace ptzconsole
