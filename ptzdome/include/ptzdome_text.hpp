// ptzdome's texts as std::string, for C++ programs.
#ifndef PTZDOME_TEXT_HPP
#define PTZDOME_TEXT_HPP

#include "ptzdome.h"

#include <cstdint>
#include <string>

namespace ptzdome {

// "A0 00 0F".
inline std::string hex(const uint8_t *bytes, size_t count) {
  std::string text(ptzdome_format_hex(bytes, count, nullptr, 0) + 1, '\0');
  text.resize(ptzdome_format_hex(bytes, count, text.data(), text.size()));
  return text;
}

// The line both programs print for a frame; see ptzdome_format_line.
inline std::string line(const uint8_t *frame, const ptzdome_state *state) {
  std::string text(ptzdome_format_line(frame, state, nullptr, 0) + 1, '\0');
  text.resize(ptzdome_format_line(frame, state, text.data(), text.size()));
  return text;
}

// What goes before a line that carries its time: "   1234 ms  ", the
// milliseconds since the program began to listen or send, right-aligned so
// that the columns after it line up.
inline std::string stamp(std::int64_t ms) {
  std::string text = std::to_string(ms);
  if (text.size() < 7)
    text.insert(0, 7 - text.size(), ' ');
  return text + " ms  ";
}

// "address 3  ": the configured address (wire address plus 1) that a frame
// is for, as both programs name it in a line that carries its time.
inline std::string addressed(const uint8_t *frame) {
  return "address " + std::to_string(frame[1] + 1) + "  ";
}

} // namespace ptzdome

#endif
