// Hex and meaning of the frames, and a raw frame's seal and effect.
#include "frame_vocabulary.h"

#include <algorithm>

namespace hostcore {
namespace {

// The seal of every frame on the line.
constexpr std::uint8_t kStartByte = 0xA0;
constexpr std::uint8_t kEndByte = 0xAF;
constexpr std::size_t kEndAt = 6;
constexpr std::size_t kChecksumAt = 7;

// The host reads no more of a raw frame than its effect needs.
constexpr std::size_t kData1 = 2;           // lens bits
constexpr std::size_t kData2 = 3;           // motion bits, or a command code
constexpr std::uint8_t kExtendedBit = 0x01; // in data 2: an extended command

std::uint8_t checksum(const Frame &frame) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kChecksumAt; ++i)
    sum = static_cast<std::uint8_t>(sum ^ frame[i]);
  return sum;
}

} // namespace

bool sealedFrame(const std::vector<std::uint8_t> &bytes, Frame &frame,
                 std::string &error) {
  if (bytes.size() != kFrameSize - 1 && bytes.size() != kFrameSize) {
    error = "a frame is 7 bytes (the checksum is added) or 8, not " +
            std::to_string(bytes.size());
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), frame.begin());
  const auto wrong = [&error](const char *what, std::uint8_t want,
                              std::uint8_t is) {
    error =
        std::string(what) + " is " + hexOf(&is, 1) + ", not " + hexOf(&want, 1);
    return false;
  };
  if (frame[0] != kStartByte)
    return wrong("the first byte, the start byte,", kStartByte, frame[0]);
  if (frame[kEndAt] != kEndByte)
    return wrong("the 7th byte, the end byte,", kEndByte, frame[kEndAt]);
  if (bytes.size() == kFrameSize - 1)
    frame[kChecksumAt] = checksum(frame);
  else if (frame[kChecksumAt] != checksum(frame))
    return wrong("the checksum", checksum(frame), frame[kChecksumAt]);
  return true;
}

Effect rawEffectOf(const std::uint8_t *frame) {
  if ((frame[kData2] & kExtendedBit) != 0)
    return Effect::Keeps;
  return (frame[kData1] | frame[kData2]) != 0 ? Effect::Starts : Effect::Ends;
}

std::string hexOf(const std::uint8_t *bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0)
      text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string meaningOf(const std::uint8_t *frame) {
  ptzdome_command command{};
  ptzdome_decode(frame, &command);
  return command.meaning;
}

} // namespace hostcore
