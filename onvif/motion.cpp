// Velocity mapping.
#include "motion.h"

#include "speed.h"

#include <algorithm>
#include <cmath>

namespace onvif {
namespace {

// Clamping comes first, so 1.5 gives top. Halves round away from zero: 0.5 with a top of 63 is
// 31.5, giving 32.
std::int32_t scaled(double v, std::int32_t top) {
  return static_cast<std::int32_t>(
      std::lround(std::clamp(v, -1.0, 1.0) * static_cast<double>(top)));
}

} // namespace

std::int32_t panUnits(double x) { return scaled(x, pelco::kTopPanSpeed); }

std::int32_t tiltUnits(double y) { return scaled(y, pelco::kTopTiltSpeed); }

std::int32_t zoomUnits(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

} // namespace onvif
