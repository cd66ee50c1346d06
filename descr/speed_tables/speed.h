// Speed quantisation: the two 64-entry speed tables (index = speed code) and
// the nearest-entry search that maps a requested speed onto a code.
#ifndef PELCO_SPECTRA_P_SPEED_H
#define PELCO_SPECTRA_P_SPEED_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelco {

constexpr std::size_t kSpeedCodes = 64;
using SpeedTable = std::array<std::int32_t, kSpeedCodes>;

namespace detail {

// Appends first, first+step, ... up to and including last.
constexpr std::size_t appendRange(SpeedTable &table, std::size_t at,
                                  std::int32_t first, std::int32_t last,
                                  std::int32_t step) {
  for (std::int32_t v = first; v <= last; v += step)
    table[at++] = v;
  return at;
}

template <std::size_t N>
constexpr std::size_t appendList(SpeedTable &table, std::size_t at,
                                 const std::int32_t (&values)[N]) {
  for (std::int32_t v : values)
    table[at++] = v;
  return at;
}

constexpr bool strictlyAscending(const SpeedTable &table) {
  for (std::size_t i = 1; i < table.size(); ++i)
    if (table[i - 1] >= table[i])
      return false;
  return true;
}

constexpr SpeedTable makePanTable() {
  SpeedTable t{};
  std::size_t at = appendRange(t, 0, 10, 90, 5); // codes 0..16
  at = appendRange(t, at, 100, 2500, 100);       // codes 17..41
  constexpr std::int32_t high[] = {2700, 3000, 3200, 3500, 3700, 4000,
                                   4200, 4500, 4700, 5000, 5200, 5500,
                                   5700, 6000, 6200, 6500, 6700, 7000,
                                   7200, 7500, 7700, 8000}; // codes 42..63
  at = appendList(t, at, high);
  return at == kSpeedCodes ? t : SpeedTable{};
}

constexpr SpeedTable makeTiltTable() {
  SpeedTable t{};
  std::size_t at = appendRange(t, 0, 10, 100, 5); // codes 0..18
  at = appendRange(t, at, 150, 700, 50);          // codes 19..30
  at = appendRange(t, at, 800, 4000, 100);        // codes 31..63
  return at == kSpeedCodes ? t : SpeedTable{};
}

} // namespace detail

// Host speed units, ascending; index = speed code.
inline constexpr SpeedTable kPanSpeedTable = detail::makePanTable();
inline constexpr SpeedTable kTiltSpeedTable = detail::makeTiltTable();
// The fastest a request can ask for, in the host's unit: the last entries.
inline constexpr std::int32_t kTopPanSpeed = kPanSpeedTable.back();
inline constexpr std::int32_t kTopTiltSpeed = kTiltSpeedTable.back();

static_assert(detail::strictlyAscending(kPanSpeedTable), "pan table rows");
static_assert(detail::strictlyAscending(kTiltSpeedTable), "tilt table rows");
static_assert(kPanSpeedTable[16] == 90 && kPanSpeedTable[17] == 100 &&
                  kPanSpeedTable[41] == 2500 && kPanSpeedTable[63] == 8000,
              "pan table codes");
static_assert(kTiltSpeedTable[17] == 95 && kTiltSpeedTable[19] == 150 &&
                  kTiltSpeedTable[30] == 700 && kTiltSpeedTable[63] == 4000,
              "tilt table codes");

// Index of the entry of an ascending table nearest to v: the higher index on
// an exact tie, 0 at or below the first entry, n-1 at or above the last.
// -1 when n is 0. A bisection over indices 1..n that, at every probe, looks
// at the intervals on both sides of the probe.
constexpr std::int32_t findNearestIndex(const std::int32_t *table,
                                        std::int32_t n,
                                        std::int32_t v) noexcept {
  if (n < 2)
    return n == 1 ? 0 : -1; // the probes below need two entries
  // Differences in 64 bits: v may be any 32-bit value.
  const std::int64_t value = v;
  std::int32_t lo = 1;
  std::int32_t hi = n;
  while (hi >= lo) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    const std::int64_t at = table[mid];
    if (value < at)
      hi = mid - 1;
    else
      lo = mid + 1;
    if (value == at)
      return mid;
    const std::int64_t below = table[mid - 1];
    if (below <= value && value <= at)
      return value - below < at - value ? mid - 1 : mid;
    if (mid + 1 < n) {
      const std::int64_t above = table[mid + 1];
      if (at <= value && value <= above)
        return value - at < above - value ? mid : mid + 1;
    }
    if (mid == 1 && value < below) // below the first entry
      return 0;
    if (mid == n - 1 && value > at) // above the last entry
      return n - 1;
  }
  return -1;
}

// Which way a request points: none for 0. The values are chosen so that
// the motion bits of an axis are its direction shifted to the axis's pair
// of bits.
enum Direction : std::uint8_t { kStill = 0, kPositive = 1, kNegative = 2 };

struct QuantizedSpeed {
  std::int32_t code;    // 0..63
  std::int32_t matched; // table entry x 100 with the request's sign; 0 for 0
  Direction direction;
};

// What every request from minus to plus the last table entry maps to,
// computed at compile time by the search itself: the search stays the one
// definition of the mapping, and a request costs two loads. A request is
// one byte, its code in the low 6 bits and its direction above them; the
// byte also selects the matched speed.
template <std::size_t Last> struct SpeedAxis {
  std::array<std::uint8_t, 2 * Last + 1> byRequest; // at request + Last
  std::array<std::int32_t, 256> matched;            // by that byte
};

constexpr std::uint8_t kCodeMask = 0x3F;
constexpr unsigned kDirectionShift = 6;
static_assert(kSpeedCodes - 1 == kCodeMask, "a code takes the low 6 bits");

template <std::size_t Last>
constexpr SpeedAxis<Last> makeSpeedAxis(const SpeedTable &table) {
  SpeedAxis<Last> axis{};
  for (std::size_t m = 0; m <= Last; ++m) {
    const auto code = static_cast<std::uint8_t>(
        findNearestIndex(table.data(), static_cast<std::int32_t>(kSpeedCodes),
                         static_cast<std::int32_t>(m)));
    const std::int32_t hundredths = table[code] * 100;
    const auto up = static_cast<std::uint8_t>(
        code | (m == 0 ? kStill : kPositive) << kDirectionShift);
    const auto down = static_cast<std::uint8_t>(
        code | (m == 0 ? kStill : kNegative) << kDirectionShift);
    axis.byRequest[Last + m] = up;
    axis.byRequest[Last - m] = down;
    axis.matched[up] = m == 0 ? 0 : hundredths;
    axis.matched[down] = m == 0 ? 0 : -hundredths;
  }
  return axis;
}

inline constexpr auto kPanAxis =
    makeSpeedAxis<static_cast<std::size_t>(kPanSpeedTable.back())>(
        kPanSpeedTable);
inline constexpr auto kTiltAxis =
    makeSpeedAxis<static_cast<std::size_t>(kTiltSpeedTable.back())>(
        kTiltSpeedTable);

static_assert(kPanAxis.byRequest[kPanSpeedTable.back()] == 0 &&
                  kTiltAxis.byRequest[kTiltSpeedTable.back()] == 0,
              "a zero request takes code 0 and no direction");
static_assert(
    (kPanAxis.byRequest.front() & kCodeMask) == kSpeedCodes - 1 &&
        (kPanAxis.byRequest.back() & kCodeMask) == kSpeedCodes - 1 &&
        (kTiltAxis.byRequest.front() & kCodeMask) == kSpeedCodes - 1 &&
        (kTiltAxis.byRequest.back() & kCodeMask) == kSpeedCodes - 1,
    "the last entry, and so every larger request, takes the top code");

// Maps a requested speed in host units onto the code of the entry nearest
// to its magnitude; the matched speed is that entry in hundredths with the
// request's sign, 0 for a zero request. This is the quantisation of the
// request scaled by 100 (whose truncating division gives the request back)
// without the round trip, so no request can overflow: magnitudes beyond the
// last entry, those too large to scale included, take the top code. One
// unsigned comparison tells requests inside the table's span, nearly all of
// them, from those beyond it, whose code is the top one either way.
template <std::size_t Last>
constexpr QuantizedSpeed quantizeSpeed(const SpeedAxis<Last> &axis,
                                       std::int32_t request) noexcept {
  constexpr auto kLast = static_cast<std::uint32_t>(Last);
  // Wraps in 32 bits, so that every request below -Last lands above 2 Last.
  const std::uint32_t at = static_cast<std::uint32_t>(request) + kLast;
  const std::uint8_t byte = at <= 2 * kLast ? axis.byRequest[at]
                            : request < 0   ? axis.byRequest.front()
                                            : axis.byRequest.back();
  return {byte & kCodeMask, axis.matched[byte],
          static_cast<Direction>(byte >> kDirectionShift)};
}

constexpr QuantizedSpeed quantizePanSpeed(std::int32_t request) noexcept {
  return quantizeSpeed(kPanAxis, request);
}
constexpr QuantizedSpeed quantizeTiltSpeed(std::int32_t request) noexcept {
  return quantizeSpeed(kTiltAxis, request);
}

} // namespace pelco

#endif
