// Hex and meaning of the frames, and a raw frame's effect.
#include "frame_vocabulary.h"

namespace hostcore {
namespace {

// The host reads no more of a raw frame than its effect needs.
constexpr std::size_t kData1 = 2;           // lens bits
constexpr std::size_t kData2 = 3;           // motion bits, or a command code
constexpr std::uint8_t kExtendedBit = 0x01; // in data 2: an extended command

} // namespace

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
