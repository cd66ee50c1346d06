// P-protocol frame: layout, bit values, checksum, and the one way frames
// leave the driver.
#ifndef PELCO_SPECTRA_P_FRAME_H
#define PELCO_SPECTRA_P_FRAME_H

#include "driver.h"

#include <cstdint>

namespace pelco {

constexpr std::uint8_t kFrameStart = 0xA0;
constexpr std::uint8_t kFrameEnd = 0xAF;
constexpr std::uint16_t kFrameLength = 8;

// Byte offsets on the wire.
enum FrameByte : std::uint8_t {
  kStartByte = 0,
  kAddressByte = 1,
  kData1 = 2, // lens bits
  kData2 = 3, // motion bits or an extended command code
  kData3 = 4, // pan speed code
  kData4 = 5, // tilt speed code, preset or auxiliary number
  kEndByte = 6,
  kChecksumByte = 7,
};

// Data 1: lens.
constexpr std::uint8_t kFocusFar = 0x01;
constexpr std::uint8_t kFocusNear = 0x02;
constexpr std::uint8_t kIrisOpen = 0x04;
constexpr std::uint8_t kIrisClose = 0x08;

// Data 2: motion bits, combinable.
constexpr std::uint8_t kPanRight = 0x02;
constexpr std::uint8_t kPanLeft = 0x04;
constexpr std::uint8_t kTiltUp = 0x08;
constexpr std::uint8_t kTiltDown = 0x10;
constexpr std::uint8_t kZoomTele = 0x20;
constexpr std::uint8_t kZoomWide = 0x40;

// Data 2: extended commands, each standing alone with its number in data 4.
constexpr std::uint8_t kSetPreset = 0x03;
constexpr std::uint8_t kGotoPreset = 0x07;
constexpr std::uint8_t kSetAux = 0x09;
constexpr std::uint8_t kClearAux = 0x0B;

// Built in a 10-byte buffer of which the first kFrameLength bytes go out.
struct PelcoPFrame {
  std::uint8_t bytes[10];
};

// Stores the XOR of bytes 0..length-2 in byte length-1. A length below 2
// leaves the buffer as it is.
constexpr void pelcoPChecksum(std::uint8_t *buffer,
                              std::uint16_t length) noexcept {
  if (length < 2)
    return;
  std::uint8_t sum = 0;
  for (std::uint16_t i = 0; i + 1 < length; ++i)
    sum = static_cast<std::uint8_t>(sum ^ buffer[i]);
  buffer[length - 1] = sum;
}

// Fills and seals the first kFrameLength bytes of frame in place for the
// given wire address and data bytes.
constexpr void sealFrame(PelcoPFrame &frame, std::int32_t address,
                         std::uint8_t data1, std::uint8_t data2,
                         std::uint8_t data3, std::uint8_t data4) noexcept {
  frame.bytes[kStartByte] = kFrameStart;
  frame.bytes[kAddressByte] =
      static_cast<std::uint8_t>(static_cast<std::uint32_t>(address) & 0xFFu);
  frame.bytes[kData1] = data1;
  frame.bytes[kData2] = data2;
  frame.bytes[kData3] = data3;
  frame.bytes[kData4] = data4;
  frame.bytes[kEndByte] = kFrameEnd;
  pelcoPChecksum(frame.bytes, kFrameLength);
}

// Builds the frame with the instance's address and hands it to the
// instance's callback (if any) before returning. Inline, and built where it
// is sent: a frame returned by value would be read back whole right after
// its bytes were written one by one, which stalls the processor.
inline void emitFrame(const DriverInstance &instance, std::uint8_t data1,
                      std::uint8_t data2, std::uint8_t data3,
                      std::uint8_t data4) noexcept {
  // The buffer is local so that nothing carries over between frames and
  // calls on different instances share nothing.
  PelcoPFrame frame;
  sealFrame(frame, instance.address, data1, data2, data3, data4);
  if (instance.sendCallback != nullptr)
    (void)instance.sendCallback(instance.sendContext, frame.bytes,
                                kFrameLength);
}

} // namespace pelco

#endif
