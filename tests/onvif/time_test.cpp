// xs:duration and xs:dateTime as clients write them: what is read, what
// is refused, and what the front end writes back.
#include "xs_time.h"

#include <gtest/gtest.h>

#include <limits>

namespace onvif {
namespace {

TEST(Duration, ReadsEveryFormAndRefusesWhatIsNotOne) {
  struct Row {
    const char *text;
    bool valid;
    long long micros;
  };
  constexpr long long s = 1000000;
  // The expected values take a day as 86400 seconds, a year as 365 days and a month as 30, with no
  // calendar involved.
  constexpr long long day = 86400 * s;
  // Fields must come in order, at most once each, with at least one after the P and one after a T.
  // Only seconds take a fraction, with digits on both sides of the point, and a minus sign may
  // stand only before the P.
  const Row rows[] = {
      {"PT0.5S", true, s / 2},
      {"PT1S", true, s},
      {"PT0.000001S", true, 1},
      {"PT0.0000019S", true, 1}, // past the microsecond: dropped
      {"PT1M30S", true, 90 * s},
      {"PT1H", true, 3600 * s},
      {"P1D", true, 86400 * s},
      {"P1DT1S", true, 86401 * s},
      {"P1Y", true, 365 * day},
      {"P1M", true, 30 * day}, // months, not minutes, before the T
      {"PT1M", true, 60 * s},
      {"-PT2S", true, -2 * s},
      {"PT0S", true, 0},
      {"PT10.25S", true, 10 * s + s / 4},
      {"P", false, 0},
      {"PT", false, 0},
      {"P1DT", false, 0},
      {"PT1.5M", false, 0}, // a fraction on minutes
      {"PT.5S", false, 0},
      {"PT1.S", false, 0},
      {"PT1S1M", false, 0}, // out of order
      {"P1S", false, 0},    // seconds before the T
      {"PT1H1H", false, 0},
      {"1S", false, 0},
      {"pt1s", false, 0},
      {"PT-1S", false, 0},
      {"PT1S ", false, 0}, // white space is the caller's to remove
      {"", false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    // No row expects -7, so a parser that returned true without storing a value would be caught.
    Micros value{-7};
    EXPECT_EQ(parseDuration(row.text, value), row.valid);
    if (row.valid) {
      EXPECT_EQ(value.count(), row.micros);
    }
  }
  // The digits alone are more than a 64-bit integer holds. In the second text the number of years
  // fits, but 365 days are about 3.15e13 microseconds, and the product overflows; both must end at
  // the maximum and still count as read.
  Micros huge{};
  ASSERT_TRUE(parseDuration("PT99999999999999999999999S", huge));
  EXPECT_EQ(huge, Micros::max()) << "too large to hold saturates";
  ASSERT_TRUE(parseDuration("P9999999999999999Y", huge));
  EXPECT_EQ(huge, Micros::max());
}

// Minutes are not used, so 60 seconds stay PT60S. The fraction loses its trailing zeros: 100 ms
// gives 0.1, while 2500001 microseconds need all six digits.
TEST(Duration, WritesSecondsOnly) {
  EXPECT_EQ(formatDuration(std::chrono::milliseconds(100)), "PT0.1S");
  EXPECT_EQ(formatDuration(std::chrono::seconds(60)), "PT60S");
  EXPECT_EQ(formatDuration(Micros(2500001)), "PT2.500001S");
  EXPECT_EQ(formatDuration(Micros(0)), "PT0S");
}

TEST(DateTime, ReadsUtcAndOffsetsAndRefusesImpossibleDates) {
  struct Row {
    const char *text;
    bool valid;
    long long seconds; // since 1970 in UTC
  };
  // A missing zone is read as UTC. An offset is subtracted: 14:00 at +02:00 and 11:30 at -00:30
  // are both 12:00 UTC.
  const Row rows[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"2024-05-01T12:00:00Z", true, 1714564800},
      {"2024-05-01T12:00:00", true, 1714564800},
      {"2024-05-01T14:00:00+02:00", true, 1714564800},
      {"2024-05-01T11:30:00.999-00:30", true, 1714564800},
      {"2024-02-29T00:00:00Z", true, 1709164800},
      {"1969-12-31T23:59:59Z", true, -1},
      {"2023-02-29T00:00:00Z", false, 0},
      {"2024-13-01T00:00:00Z", false, 0},
      {"2024-05-01T24:00:00Z", false, 0},
      {"2024-05-01 12:00:00Z", false, 0},
      {"2024-05-01T12:00Z", false, 0},
      {"2024-05-01T12:00:00+2:00", false, 0},
      {"2024-05-01T12:00:00ZZ", false, 0},
      {"2024-05-01T12:00:00.Z", false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    WallClock::time_point value;
    EXPECT_EQ(parseDateTime(row.text, value), row.valid);
    if (row.valid) {
      // Rounded down to whole seconds, which drops the .999 of one row and would round towards the
      // past before 1970 as well.
      EXPECT_EQ(
          std::chrono::floor<std::chrono::seconds>(value.time_since_epoch())
              .count(),
          row.seconds);
    }
  }
  // Reading and writing back must agree on a leap day and on the second before 1970, where the
  // count is negative.
  WallClock::time_point leap;
  ASSERT_TRUE(parseDateTime("2024-02-29T23:59:58Z", leap));
  EXPECT_EQ(formatDateTime(leap), "2024-02-29T23:59:58Z");
  ASSERT_TRUE(parseDateTime("1969-12-31T23:59:59Z", leap));
  EXPECT_EQ(formatDateTime(leap), "1969-12-31T23:59:59Z");
}

} // namespace
} // namespace onvif
