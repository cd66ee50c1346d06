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

struct QuantizedSpeed {
  std::int32_t code;    // 0..63
  std::int32_t matched; // table entry x 100 with the request's sign; 0 for 0
};

// What a request of each magnitude from 0 to the last table entry maps
// to, computed at compile time by the search itself: the search stays the
// one definition of the mapping, and a request costs one load. Each entry
// holds the code in its low 8 bits and the matched speed in hundredths
// above them; magnitude 0 holds code 0 and no speed.
template <std::size_t Size> struct SpeedAxis {
  std::array<std::uint32_t, Size> entries;

  constexpr std::int32_t code(std::size_t magnitude) const {
    return static_cast<std::int32_t>(entries[magnitude] & 0xFFu);
  }
};

template <std::size_t Size>
constexpr SpeedAxis<Size> makeSpeedAxis(const SpeedTable &table) {
  SpeedAxis<Size> axis{};
  for (std::size_t v = 1; v < Size; ++v) {
    const std::int32_t code =
        findNearestIndex(table.data(), static_cast<std::int32_t>(kSpeedCodes),
                         static_cast<std::int32_t>(v));
    const auto hundredths =
        static_cast<std::uint32_t>(table[static_cast<std::size_t>(code)]) *
        100u;
    axis.entries[v] = static_cast<std::uint32_t>(code) | hundredths << 8;
  }
  return axis;
}

constexpr std::size_t axisSize(const SpeedTable &table) {
  return static_cast<std::size_t>(table.back()) + 1;
}

inline constexpr auto kPanAxis =
    makeSpeedAxis<axisSize(kPanSpeedTable)>(kPanSpeedTable);
inline constexpr auto kTiltAxis =
    makeSpeedAxis<axisSize(kTiltSpeedTable)>(kTiltSpeedTable);

static_assert(findNearestIndex(kPanSpeedTable.data(), kSpeedCodes, 0) == 0 &&
                  findNearestIndex(kTiltSpeedTable.data(), kSpeedCodes, 0) == 0,
              "a zero request takes code 0");
static_assert(
    kPanAxis.code(kPanAxis.entries.size() - 1) == kSpeedCodes - 1 &&
        kTiltAxis.code(kTiltAxis.entries.size() - 1) == kSpeedCodes - 1,
    "the last magnitude, and so every larger one, takes the top code");

// Maps a requested speed in host units onto the code of the entry nearest
// to its magnitude; the matched speed is that entry in hundredths with the
// request's sign, 0 for a zero request. This is the quantisation of the
// request scaled by 100 (whose truncating division gives the request back)
// without the round trip, so no request can overflow: magnitudes beyond the
// last entry, those too large to scale included, take the top code. Free of
// branches, as a host's stream of requests is not predictable.
template <std::size_t Size>
constexpr QuantizedSpeed quantizeSpeed(const SpeedAxis<Size> &axis,
                                       std::int32_t request) noexcept {
  const auto bits = static_cast<std::uint32_t>(request);
  const std::uint32_t negative = 0u - (bits >> 31); // all ones below zero
  const std::uint32_t magnitude = (bits ^ negative) - negative;
  const std::size_t clamped = magnitude < Size - 1 ? magnitude : Size - 1;
  const std::uint32_t entry = axis.entries[clamped];
  const auto speed = static_cast<std::int32_t>(entry >> 8);
  return {static_cast<std::int32_t>(entry & 0xFFu),
          negative != 0 ? -speed : speed};
}

constexpr QuantizedSpeed quantizePanSpeed(std::int32_t request) noexcept {
  return quantizeSpeed(kPanAxis, request);
}
constexpr QuantizedSpeed quantizeTiltSpeed(std::int32_t request) noexcept {
  return quantizeSpeed(kTiltAxis, request);
}

} // namespace pelco

#endif
