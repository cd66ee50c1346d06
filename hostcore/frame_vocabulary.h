// The host side's words for a frame: the frame as it goes out, its bytes
// in hex and its meaning in words (the virtual dome's decoder's), for the
// frame log. The host knows what a driver call does from what was asked;
// only a raw frame, which no driver made (`send`), is read from its bytes,
// here: its seal, its address and its motion.
#ifndef PSP_HOSTCORE_FRAME_VOCABULARY_H
#define PSP_HOSTCORE_FRAME_VOCABULARY_H

#include "effect.h"
#include "ptzdome.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostcore {

constexpr std::size_t kFrameSize = 8;
using Frame = std::array<std::uint8_t, kFrameSize>;

// What a raw frame leaves the camera doing: an extended command (odd data
// 2: presets, auxiliary outputs) keeps it; a standard frame with any bit
// in data 1 or data 2 starts motion, known to the dome or not (speed bytes
// without direction bits move nothing); one with none is the all-stop.
Effect rawEffectOf(const std::uint8_t *frame);

// A raw frame from its bytes, as `send` takes it: 7 bytes get the checksum
// added, 8 have it checked; the start and end bytes must be the line's.
// False with the reason ("the checksum is 2C, not 2D") otherwise.
bool sealedFrame(const std::vector<std::uint8_t> &bytes, Frame &frame,
                 std::string &error);

// The wire address a frame is for (the configured address minus 1): a
// raw one's camera, and the virtual dome that a frame of a camera known
// only by its settings reaches.
inline std::uint8_t wireAddressOf(const Frame &frame) { return frame[1]; }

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
