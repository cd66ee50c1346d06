// Frames written as on the wire: "A0 00 00 09 00 01 AF 07".
#ifndef PTZCONSOLE_TESTS_FRAMES_H
#define PTZCONSOLE_TESTS_FRAMES_H

#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace console {

inline Frame frameOf(const char *hex) {
  Frame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] =
        static_cast<std::uint8_t>(std::strtoul(hex + 3 * i, nullptr, 16));
  return frame;
}

} // namespace console

#endif
