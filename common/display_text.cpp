// Strict UTF-8 and the characters a name may not hold.
#include "display_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace common {
namespace {

// Checks text that is to be shown as a name. nameProblem walks the bytes with nextCharacter, which
// decodes one character and moves the position past it, then tests the result against the control
// ranges and the table below. The first fault found ends the walk and becomes the message; the
// length is judged only once the whole name has passed. Both ends of a range belong to it.
struct Range {
  char32_t first;
  char32_t last;
};

// Unicode's format characters (general category Cf) and the line and
// paragraph separators (Zl, Zp): invisible, or changing how the text
// around them is laid out.
constexpr std::array<Range, 19> kFormat{{{0x00AD, 0x00AD},
                                         {0x0600, 0x0605},
                                         {0x061C, 0x061C},
                                         {0x06DD, 0x06DD},
                                         {0x070F, 0x070F},
                                         {0x180E, 0x180E},
                                         {0x200B, 0x200F},
                                         {0x2028, 0x202E},
                                         {0x2060, 0x2064},
                                         {0x2066, 0x206F},
                                         {0xFEFF, 0xFEFF},
                                         {0xFFF9, 0xFFFB},
                                         {0x110BD, 0x110BD},
                                         {0x110CD, 0x110CD},
                                         {0x13430, 0x1343F},
                                         {0x1BCA0, 0x1BCA3},
                                         {0x1D173, 0x1D17A},
                                         {0xE0001, 0xE0001},
                                         {0xE0020, 0xE007F}}};

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool isFormat(char32_t c) {
  return std::any_of(kFormat.begin(), kFormat.end(), [c](const Range &range) {
    return c >= range.first && c <= range.last;
  });
}

} // namespace

// `at` must be below text.size(), since the lead byte is read unchecked. On false neither `at` nor
// `out` has changed.
bool nextCharacter(std::string_view text, std::size_t &at, char32_t &out) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(text[i]);
  };
  const std::uint8_t lead = byte(at);
  std::size_t length = 1;
  char32_t c = lead;
  // The smallest value that needs this many bytes; a lower one is an overlong form. E0 80 80
  // decodes to 0, below 0x800, and is refused.
  char32_t least = 0;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07U;
    least = 0x10000;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0FU;
    least = 0x800;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1FU;
    least = 0x80;
  } else if (lead >= 0x80) {
    // Reached for 80 to BF, which only continue a character, for C0 and C1, which could only start
    // overlong forms, and for F5 to FF.
    return false;
  }
  if (text.size() - at < length)
    return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0U) != 0x80U)
      return false;
    // Each continuation byte adds six bits: E2 80 AE gives 0x2, then 0x80, then 0x202E.
    c = (c << 6U) | (byte(at + i) & 0x3FU);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return false;
  at += length;
  out = c;
  return true;
}

std::string characterName(char32_t c) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string digits;
  // The lowest digit comes first, so each goes in front. The size test pads to four: 9 gives
  // U+0009, 0x1F600 gives U+1F600.
  for (auto value = static_cast<std::uint32_t>(c);
       value != 0 || digits.size() < 4; value >>= 4U)
    digits.insert(digits.begin(), kHex[value & 0x0FU]);
  return "U+" + digits;
}

std::string nameProblem(std::string_view name, std::size_t maxCharacters) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < name.size(); ++characters) {
    char32_t c = 0;
    if (!nextCharacter(name, at, c))
      return "is not valid UTF-8";
    if (isControl(c))
      return "holds the control character " + characterName(c);
    if (isFormat(c))
      return "holds the format character " + characterName(c);
  }
  // Code points are counted, not bytes, and exactly maxCharacters passes.
  if (characters > maxCharacters)
    return "has " + std::to_string(characters) + " characters, more than " +
           std::to_string(maxCharacters);
  return "";
}

} // namespace common
