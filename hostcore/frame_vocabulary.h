// The host side's words for a frame: the frame as it goes out, its bytes
// in hex and its meaning in words (the virtual dome's decoder's), for the
// frame log. The host knows what a driver call does from what was asked;
// only a raw frame, which no driver made (`send`), has its motion read
// from its bytes, here.
#ifndef PSP_HOSTCORE_FRAME_VOCABULARY_H
#define PSP_HOSTCORE_FRAME_VOCABULARY_H

#include "effect.h"
#include "ptzdome.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hostcore {

constexpr std::size_t kFrameSize = 8;
using Frame = std::array<std::uint8_t, kFrameSize>;

// What a raw frame leaves the camera doing: an extended command (odd data
// 2: presets, auxiliary outputs) keeps it; a standard frame with any bit
// in data 1 or data 2 starts motion, known to the dome or not (speed bytes
// without direction bits move nothing); one with none is the all-stop.
Effect rawEffectOf(const std::uint8_t *frame);

// The bytes as on the wire: "A0 00 00 09 00 01 AF 07".
std::string hexOf(const std::uint8_t *bytes, std::size_t count);
inline std::string hexOf(const Frame &frame) {
  return hexOf(frame.data(), frame.size());
}

// What a frame means, in the virtual dome's words: "pan right 28, tilt
// down 6", "set aux 1", "stop".
std::string meaningOf(const std::uint8_t *frame);
inline std::string meaningOf(const Frame &frame) {
  return meaningOf(frame.data());
}

} // namespace hostcore

#endif
