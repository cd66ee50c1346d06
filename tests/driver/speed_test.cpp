// The nearest-entry search and the code tables derived from it.
#include "speed.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

using pelco::SpeedTable;

// Independent oracle: the nearest entry by linear scan, ties upward.
int nearestByScan(const SpeedTable &table, long long v) {
  int best = 0;
  for (int i = 1; i < static_cast<int>(table.size()); ++i) {
    // v is a long long, so the difference cannot overflow even for the 32-bit extremes.
    const long long dBest =
        std::llabs(v - table[static_cast<std::size_t>(best)]);
    const long long d = std::llabs(v - table[static_cast<std::size_t>(i)]);
    // The "or equal" sends ties upward: for pan 95, the entries 90 and 100 are both 5 away, and
    // the later one, index 17, wins.
    if (d <= dBest)
      best = i;
  }
  return best;
}

// Compares the search with the scan for each value from below the first entry to past the last
// (8000 for pan, 4000 for tilt), and gives up on an axis after five mismatches.
TEST(Speed, SearchMatchesNearestEntryEverywhere) {
  struct Axis {
    const char *name;
    const SpeedTable &table;
  };
  for (const Axis &axis : {Axis{"pan", pelco::kPanSpeedTable},
                           Axis{"tilt", pelco::kTiltSpeedTable}}) {
    int mismatches = 0;
    for (std::int32_t v = -20; v <= 10000 && mismatches < 5; ++v) {
      // The count is written out here, while the scan takes it from the table; both must be 64 for
      // the results to be comparable.
      const std::int32_t got =
          pelco::findNearestIndex(axis.table.data(), 64, v);
      if (got != nearestByScan(axis.table, v)) {
        ADD_FAILURE() << axis.name << " v=" << v << " got " << got
                      << ", nearest " << nearestByScan(axis.table, v);
        ++mismatches;
      }
    }
    // Subtracting a positive entry from INT32_MIN does not fit in 32 bits, so these values show
    // whether the search copes at the extremes.
    for (std::int32_t v : {INT32_MIN, -1000000, 1000000, INT32_MAX})
      EXPECT_EQ(pelco::findNearestIndex(axis.table.data(), 64, v),
                nearestByScan(axis.table, v))
          << axis.name << " v=" << v;
  }
}

// A count of 0 gives -1 and a single entry gives index 0. Between 10 and 20, 14 is nearer to 10,
// while 15 is a tie and goes up to index 1; values outside the table take the end entry.
TEST(Speed, SearchOnDegenerateTables) {
  const std::int32_t one[] = {50};
  EXPECT_EQ(pelco::findNearestIndex(one, 1, 7), 0);
  EXPECT_EQ(pelco::findNearestIndex(one, 0, 7), -1);
  const std::int32_t two[] = {10, 20};
  EXPECT_EQ(pelco::findNearestIndex(two, 2, 14), 0);
  EXPECT_EQ(pelco::findNearestIndex(two, 2, 15), 1);
  EXPECT_EQ(pelco::findNearestIndex(two, 2, 99), 1);
  EXPECT_EQ(pelco::findNearestIndex(two, 2, -99), 0);
  const std::int32_t three[] = {10, 20, 30};
  // Tries both sides of the midpoints 15 and 25, and a value beyond each end.
  for (std::int32_t v : {0, 14, 15, 24, 25, 31})
    EXPECT_EQ(pelco::findNearestIndex(three, 3, v),
              v < 15 ? 0 : (v < 25 ? 1 : 2))
        << v;
}

// Codes and matched speeds (hundredths, signed) of requests in host units,
// up to the 32-bit extremes that cannot be scaled by 100.
TEST(Speed, QuantizedCodesAndMatchedSpeeds) {
  struct Row {
    bool pan;
    std::int32_t request;
    std::int32_t code;
    std::int32_t matched;
  };
  // The code ignores the sign, which only matched carries: -1200 gives code 28 and -120000. Tilt
  // 97 is 2 from 95 and 3 from 100, so it matches 95. 21474836 times 100 is 2147483600 and fits in
  // 32 bits; one more gives 2147483700, which does not.
  const Row rows[] = {
      {true, 0, 0, 0},
      {true, 1, 0, 1000}, // below the first entry: code 0, signed +
      {true, -1, 0, -1000},
      {true, 95, 17, 10000}, // tie 90/100 goes up
      {true, -1200, 28, -120000},
      {true, 2600, 42, 270000},
      {true, 8000, 63, 800000},
      {true, 21474836, 63, 800000}, // the largest that scales
      {true, 21474837, 63, 800000},
      {true, -21474837, 63, -800000},
      {true, INT32_MAX, 63, 800000},
      {true, INT32_MIN, 63, -800000},
      {false, 97, 17, 9500},
      {false, -125, 19, -15000},
      {false, INT32_MAX, 63, 400000},
      {false, INT32_MIN, 63, -400000},
  };
  for (const Row &row : rows) {
    const pelco::QuantizedSpeed q = row.pan
                                        ? pelco::quantizePanSpeed(row.request)
                                        : pelco::quantizeTiltSpeed(row.request);
    EXPECT_EQ(q.code, row.code) << (row.pan ? "pan " : "tilt ") << row.request;
    EXPECT_EQ(q.matched, row.matched)
        << (row.pan ? "pan " : "tilt ") << row.request;
  }
}

// The request tables agree with the search for every magnitude, on both
// signs, and past the tables' ends.
TEST(Speed, CodeTablesFollowTheSearch) {
  struct Axis {
    const char *name;
    const SpeedTable &table;
    // From C++17 on noexcept is part of the pointer's type, so a quantize function that loses it
    // no longer compiles here.
    pelco::QuantizedSpeed (*quantize)(std::int32_t) noexcept;
  };
  for (const Axis &axis :
       {Axis{"pan", pelco::kPanSpeedTable, &pelco::quantizePanSpeed},
        Axis{"tilt", pelco::kTiltSpeedTable, &pelco::quantizeTiltSpeed}}) {
    int mismatches = 0;
    for (std::int32_t v = -10000; v <= 10000 && mismatches < 5; ++v) {
      // Negating is fine in this range; INT32_MIN, which has no positive counterpart, is left to
      // the test above.
      const std::int32_t magnitude = v < 0 ? -v : v;
      const pelco::QuantizedSpeed q = axis.quantize(v);
      const int code = nearestByScan(axis.table, magnitude);
      const std::int32_t entry = axis.table[static_cast<std::size_t>(code)];
      // A request of 0 has matched speed 0 although code 0 stands for a nonzero entry. For pan -95
      // the magnitude gives code 17 and entry 100, so matched is -10000 and the direction
      // kNegative.
      const std::int32_t matched =
          v < 0 ? -entry * 100 : (v > 0 ? entry * 100 : 0);
      const pelco::Direction direction =
          v < 0 ? pelco::kNegative : (v > 0 ? pelco::kPositive : pelco::kStill);
      if (q.code != code || q.matched != matched || q.direction != direction) {
        ADD_FAILURE() << axis.name << " " << v << ": code " << q.code
                      << ", matched " << q.matched << ", direction "
                      << int{q.direction} << "; expected " << code << ", "
                      << matched << ", " << int{direction};
        ++mismatches;
      }
    }
  }
}

} // namespace
