// A camera's id across the gateway's lines: what every front end (the
// page, scripts, ONVIF) names a camera by, whatever bus it is on.
#ifndef PSP_COMMON_CAMERA_ID_H
#define PSP_COMMON_CAMERA_ID_H

#include "tool_rules.h"

namespace common {

// A camera's id across the gateway's lines. On the first line it is the
// camera's configured address, as it always was; on line N (N from 2) it is
// N * kLineIdStride + address, so that one address on two buses names two
// cameras, and adding a line keeps the first line's ids, preset names and
// ONVIF profiles.
constexpr int kLineIdStride = 1000;
static_assert(kMaxAddress < kLineIdStride,
              "every address of a line fits below the next line's ids");

constexpr int cameraId(int lineIndex /* 0 for the first line */, int address) {
  return lineIndex == 0 ? address : (lineIndex + 1) * kLineIdStride + address;
}

// -1 when the id is of no line (1000..1999, < 1).
constexpr int lineIndexOf(int id) {
  if (id < 1 || (id >= kLineIdStride && id < 2 * kLineIdStride))
    return -1;
  return id < kLineIdStride ? 0 : id / kLineIdStride - 1;
}

constexpr int addressOf(int id) { return id % kLineIdStride; }

} // namespace common

#endif
