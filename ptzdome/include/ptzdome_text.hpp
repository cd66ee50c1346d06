// ptzdome's texts as std::string, for C++ programs.
#ifndef PTZDOME_TEXT_HPP
#define PTZDOME_TEXT_HPP

#include "ptzdome.h"

#include <string>

namespace ptzdome_text {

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

} // namespace ptzdome_text

#endif
