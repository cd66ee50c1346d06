// The frame as the dome reads it: byte offsets, seal and bit meanings.
#ifndef PTZDOME_FRAME_BYTES_H
#define PTZDOME_FRAME_BYTES_H

#include "ptzdome.h"

#include <cstdint>

namespace ptzdome {

constexpr std::uint8_t kFrameStart = 0xA0;
constexpr std::uint8_t kFrameEnd = 0xAF;

enum FrameByte : std::uint8_t {
  kAddressByte = 1,
  kData1 = 2, // lens bits
  kData2 = 3, // motion bits, or an extended command code when odd
  kData3 = 4, // pan speed code
  kData4 = 5, // tilt speed code, preset or auxiliary number
  kEndByte = 6,
  kChecksumByte = 7,
};

// XOR of the start byte up to and including the end byte.
constexpr std::uint8_t checksum(const std::uint8_t *frame) {
  std::uint8_t sum = 0;
  for (int i = 0; i < kChecksumByte; ++i)
    sum = static_cast<std::uint8_t>(sum ^ frame[i]);
  return sum;
}

// The D protocol's frame: 0xFF, address, command 1 and 2, data 1 and 2,
// and the sum of bytes 1 to 5, modulo 256.
constexpr std::uint8_t kOtherStart = 0xFF;

constexpr std::uint8_t dSum(const std::uint8_t *frame) {
  unsigned sum = 0;
  for (int i = 1; i < PTZDOME_D_FRAME_SIZE - 1; ++i)
    sum += frame[i];
  return static_cast<std::uint8_t>(sum & 0xFFU);
}

} // namespace ptzdome

#endif
