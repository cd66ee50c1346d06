// Names that people read in a list (a preset's, a camera's): valid UTF-8
// of ordinary characters only. A control or format character in a name
// can break a list's lines, hide text or, with a bidirectional override,
// make one name read as another.
#ifndef PSP_COMMON_DISPLAY_TEXT_H
#define PSP_COMMON_DISPLAY_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Reads the UTF-8 character at `at` and moves past it. False for a byte
// that starts no well-formed character (overlong forms, surrogates and
// values past U+10FFFF included).
bool nextCharacter(std::string_view text, std::size_t &at, char32_t &out);

// "U+202E".
std::string characterName(char32_t c);

// The most characters a camera's or a device's name has: an ONVIF name
// (tt:Name) holds 64.
inline constexpr std::size_t kMaxNameCharacters = 64;

// What is wrong with a name of at most maxCharacters characters, "" when
// nothing is: "is not valid UTF-8", "has 65 characters, more than 64",
// "holds the control character U+0009", "holds the format character
// U+202E" (C0 and C1 controls, DEL, the line and paragraph separators,
// the bidirectional and other invisible format characters).
std::string nameProblem(std::string_view name, std::size_t maxCharacters);

} // namespace common

#endif
