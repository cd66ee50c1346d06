// Continuous motion: the generic velocity spaces mapped onto the driver's
// host units.
#ifndef PSP_ONVIF_MOTION_H
#define PSP_ONVIF_MOTION_H

#include "axes.h"

#include <cstdint>

namespace onvif {

// -1..1 onto -top..top host units, linearly, top being the speed table's
// last entry; zoom keeps only its direction, which is all the driver reads.
std::int32_t panUnits(double x);
std::int32_t tiltUnits(double y);
std::int32_t zoomUnits(double x);

using common::Axes;
using common::Named;

} // namespace onvif

#endif
