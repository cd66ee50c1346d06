// What a D-protocol frame asks for, in the words of the P meanings, so that
// a monitor on a bus that carries it can say what the other host sends.
#include "ptzdome.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

enum DByte : std::uint8_t {
  kCommand1 = 2, // lens bits
  kCommand2 = 3, // motion bits, or an extended command code when odd
  kData1 = 4,    // pan speed
  kData2 = 5,    // tilt speed, preset or auxiliary number
};

struct Bit {
  const char *words;
  std::uint8_t mask;
  bool speed; // followed by the axis' speed
};

// Command 2's motion bits, then command 1's lens bits.
constexpr Bit kMotion[] = {
    {"pan right", 0x02, true},  {"pan left", 0x04, true},
    {"tilt up", 0x08, true},    {"tilt down", 0x10, true},
    {"zoom tele", 0x20, false}, {"zoom wide", 0x40, false},
    {"focus far", 0x80, false},
};
constexpr Bit kLens[] = {
    {"focus near", 0x01, false},
    {"iris open", 0x02, false},
    {"iris close", 0x04, false},
};
constexpr std::uint8_t kKnownLens = 0x07;

struct Extended {
  std::uint8_t code;
  const char *words; // followed by the number from data 2
};

constexpr Extended kExtended[] = {
    {0x03, "set preset"}, {0x05, "clear preset"}, {0x07, "go to preset"},
    {0x09, "set aux"},    {0x0B, "clear aux"},
};

std::string unknown(const std::uint8_t *f) {
  char text[40];
  std::snprintf(text, sizeof text, "command %02X %02X %02X %02X", f[kCommand1],
                f[kCommand2], f[kData1], f[kData2]);
  return text;
}

std::string extended(const std::uint8_t *f) {
  for (const Extended &e : kExtended)
    if (e.code == f[kCommand2] && f[kCommand1] == 0)
      return std::string(e.words) + " " + std::to_string(f[kData2]);
  return unknown(f);
}

std::string meaning(const std::uint8_t *f) {
  if ((f[kCommand2] & 0x01U) != 0)
    return extended(f);
  if ((f[kCommand1] & ~kKnownLens) != 0)
    return unknown(f);
  std::string words;
  const auto add = [&words](const Bit &bit, std::uint8_t bits,
                            std::uint8_t speed) {
    if ((bits & bit.mask) == 0)
      return;
    words += (words.empty() ? "" : ", ") + std::string(bit.words);
    if (bit.speed)
      words += " " + std::to_string(speed);
  };
  for (const Bit &bit : kMotion)
    add(bit, f[kCommand2], (bit.mask & 0x06U) != 0 ? f[kData1] : f[kData2]);
  for (const Bit &bit : kLens)
    add(bit, f[kCommand1], 0);
  return words.empty() ? "stop" : words;
}

} // namespace

extern "C" size_t ptzdome_describe_d_frame(const uint8_t *frame, char *text,
                                           size_t size) {
  const std::string words = meaning(frame);
  if (size > 0)
    std::snprintf(text, size, "%s", words.c_str());
  return words.size();
}
