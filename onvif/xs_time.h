// The XML Schema time values that ONVIF messages carry: xs:duration (move
// timeouts) and xs:dateTime (token creation times, the device's clock), and
// the two clocks a request is handled with.
#ifndef PSP_ONVIF_XS_TIME_H
#define PSP_ONVIF_XS_TIME_H

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace onvif {

// Deadlines run on the steady clock; what clients see and send is UTC.
using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// One moment on both clocks, passed in so that tests need no sleeping.
struct Now {
  Clock::time_point steady;
  WallClock::time_point utc;
};

using Micros = std::chrono::microseconds;

// Reads an xs:duration ("PT0.5S", "P1DT2H", "-PT1M"). Years and months
// count as 365 and 30 days: durations are only held against a timeout
// range, which any of them is far beyond. Digits past the microsecond are
// dropped and magnitudes too large to hold saturate. False for anything
// that is not a duration.
bool parseDuration(std::string_view text, Micros &out);

// Seconds only, as "PT10S" or "PT0.25S".
std::string formatDuration(Micros duration);

// Reads an xs:dateTime ("2024-05-01T12:00:00Z", with optional fraction and
// offset; none means UTC). False for anything else or an impossible date.
bool parseDateTime(std::string_view text, WallClock::time_point &out);

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;
};

CivilTime civilTime(WallClock::time_point utc);

// "2024-05-01T12:00:00Z", whole seconds.
std::string formatDateTime(WallClock::time_point utc);

} // namespace onvif

#endif
