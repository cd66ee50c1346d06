// xs:duration and xs:dateTime read and written by hand: their grammars are
// small, and the C library's time functions differ between platforms.
#include "xs_time.h"

#include <array>
#include <cstdio>
#include <limits>

namespace onvif {
namespace {

// Converts durations and UTC times between text and counts of microseconds. The parsers walk the
// text with a shared position `at` that each small reader moves forward, and they set `out` only
// once the whole text has been accepted. Dates go through a day count from 1970-01-01, with
// daysFromCivil used for reading and civilFromDays for writing. Oversized durations saturate at
// kMax instead of overflowing.
constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at `at`; false when there is none. Values past
// kMax saturate.
bool readDigits(std::string_view text, std::size_t &at, std::int64_t &value) {
  const std::size_t start = at;
  value = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    const int digit = text[at] - '0';
    // The limit is tested by division, so the test cannot overflow itself. Once at kMax the value
    // stays there, while the remaining digits are still consumed.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return at > start;
}

// The fraction of a second after a '.', in microseconds.
bool readFraction(std::string_view text, std::size_t &at,
                  std::int64_t &micros) {
  micros = 0;
  std::int64_t scale = kSecond;
  const std::size_t start = at;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    // After six digits the scale reaches 0, so further digits are accepted but add nothing:
    // ".1234567" gives 123456.
    scale /= 10;
    micros += (text[at] - '0') * scale;
  }
  return at > start;
}

// `b` must not be negative, or kMax - b would itself overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  return a > kMax - b ? kMax : a + b;
}

struct Unit {
  char designator;
  bool time; // after the 'T'
  std::int64_t micros;
};

// The order here is the order units must have in the text. 'M' stands twice, told apart by whether
// 'T' came before it. A duration has no calendar date to count from, so a year is a fixed 365 days
// and a month 30.
constexpr std::array<Unit, 6> kUnits{{{'Y', false, 365 * kDay},
                                      {'M', false, 30 * kDay},
                                      {'D', false, kDay},
                                      {'H', true, kHour},
                                      {'M', true, kMinute},
                                      {'S', true, kSecond}}};

} // namespace

bool parseDuration(std::string_view text, Micros &out) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  at = negative ? 1 : 0;
  if (at >= text.size() || text[at++] != 'P')
    return false;
  std::int64_t total = 0;
  std::size_t next = 0; // units come in order, each at most once
  bool inTime = false;
  bool anyUnit = false;
  bool anyTimeUnit = false;
  while (at < text.size()) {
    if (text[at] == 'T') {
      if (inTime)
        return false;
      inTime = true;
      ++at;
      continue;
    }
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    if (!readDigits(text, at, whole))
      return false;
    const bool hasFraction = at < text.size() && text[at] == '.';
    if (hasFraction && !readFraction(text, ++at, fraction))
      return false;
    if (at >= text.size())
      return false;
    const char designator = text[at++];
    // `next` only moves forward, so a repeated or misplaced unit runs off the table and is
    // refused: in "PT5S3M" the 'S' leaves nothing for the 'M' to match.
    while (next < kUnits.size() && (kUnits[next].designator != designator ||
                                    kUnits[next].time != inTime))
      ++next;
    if (next == kUnits.size() || (hasFraction && designator != 'S'))
      return false;
    const std::int64_t micros = kUnits[next++].micros;
    const std::int64_t part = whole > kMax / micros ? kMax : whole * micros;
    total = saturatingAdd(saturatingAdd(total, part), fraction);
    anyUnit = true;
    anyTimeUnit = anyTimeUnit || inTime;
  }
  // Refuses "P" with no unit at all, and "P1DT" with nothing after the 'T'.
  if (!anyUnit || (inTime && !anyTimeUnit))
    return false;
  // The total is between 0 and kMax, so negating it cannot overflow.
  out = Micros(negative ? -total : total);
  return true;
}

std::string formatDuration(Micros duration) {
  const std::int64_t micros = duration.count();
  const std::int64_t magnitude = micros < 0 ? -micros : micros;
  std::string text = micros < 0 ? "-PT" : "PT";
  text += std::to_string(magnitude / kSecond);
  std::int64_t fraction = magnitude % kSecond;
  if (fraction != 0) {
    // Adding a whole second keeps the leading zeros: 50000 becomes "1050000", then "050000", and
    // is trimmed to "05", so 1.05 seconds reads "PT1.05S".
    std::string digits = std::to_string(fraction + kSecond).substr(1);
    while (digits.back() == '0')
      digits.pop_back();
    text += '.' + digits;
  }
  return text + 'S';
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// algorithms of H. Hinnant's "chrono-compatible low-level date algorithms").
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
  // negative years, so that `yoe` stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year from 1 March: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31, the length of
  // March.
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Date {
  std::int64_t year;
  int month, day;
};

constexpr Date civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe =
      (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

static_assert(daysFromCivil(1970, 1, 1) == 0 &&
                  daysFromCivil(2000, 3, 1) == 11017 &&
                  civilFromDays(11017).month == 3,
              "the calendar conversions agree on known dates");

int daysInMonth(std::int64_t year, int month) {
  constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30,
                                      31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // `month` must be 1 to 12, since it indexes the table.
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Exactly `count` digits at `at`, then `separator` unless it is 0.
bool fixedField(std::string_view text, std::size_t &at, std::size_t count,
                char separator, int &value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i, ++at) {
    if (at >= text.size() || !isDigit(text[at]))
      return false;
    value = value * 10 + (text[at] - '0');
  }
  if (separator == '\0')
    return true;
  return at < text.size() && text[at++] == separator;
}

// "Z", "+hh:mm" or "-hh:mm" at `at`, to the end; nothing means UTC.
bool readOffset(std::string_view text, std::size_t at, std::int64_t &micros) {
  micros = 0;
  if (at == text.size())
    return true;
  if (text[at] == 'Z')
    return at + 1 == text.size();
  if (text[at] != '+' && text[at] != '-')
    return false;
  const int sign = text[at++] == '-' ? -1 : 1;
  int hours = 0;
  int minutes = 0;
  if (!fixedField(text, at, 2, ':', hours) ||
      !fixedField(text, at, 2, '\0', minutes) || at != text.size() ||
      hours > 14 || minutes > 59)
    return false;
  // Positive east of UTC, so the caller subtracts it.
  micros = sign * (hours * kHour + minutes * kMinute);
  return true;
}

} // namespace

bool parseDateTime(std::string_view text, WallClock::time_point &out) {
  std::size_t at = 0;
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!fixedField(text, at, 4, '-', year) ||
      !fixedField(text, at, 2, '-', month) ||
      !fixedField(text, at, 2, 'T', day) ||
      !fixedField(text, at, 2, ':', hour) ||
      !fixedField(text, at, 2, ':', minute) ||
      !fixedField(text, at, 2, '\0', second))
    return false;
  std::int64_t fraction = 0;
  if (at < text.size() && text[at] == '.' &&
      !readFraction(text, ++at, fraction))
    return false;
  std::int64_t offset = 0;
  // The month's range has to be tested before daysInMonth is called with it.
  if (!readOffset(text, at, offset) || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
    return false;
  // For example, "1970-01-01T02:00:00+02:00" is day 0 plus two hours minus two hours, which is 0.
  const std::int64_t micros = daysFromCivil(year, month, day) * kDay +
                              hour * kHour + minute * kMinute +
                              second * kSecond + fraction - offset;
  out = WallClock::time_point(
      std::chrono::duration_cast<WallClock::duration>(Micros(micros)));
  return true;
}

CivilTime civilTime(WallClock::time_point utc) {
  // Rounds down, also before 1970: half a second before the epoch is second -1. The division below
  // rounds down likewise, giving day -1 and 86399 seconds into it, or 23:59:59 on 1969-12-31.
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(utc.time_since_epoch()).count();
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const auto inDay = static_cast<int>(seconds - days * 86400);
  const Date date = civilFromDays(days);
  return {date.year,    date.month,      date.day,
          inDay / 3600, inDay / 60 % 60, inDay % 60};
}

std::string formatDateTime(WallClock::time_point utc) {
  // Fractions of a second are dropped here, so a time parsed with one does not come back with it.
  const CivilTime t = civilTime(utc);
  std::array<char, 40> buffer{};
  std::snprintf(buffer.data(), buffer.size(),
                "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                static_cast<long long>(t.year), t.month, t.day, t.hour,
                t.minute, t.second);
  return buffer.data();
}

} // namespace onvif
