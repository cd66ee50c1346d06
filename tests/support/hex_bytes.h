// Bytes written in hex as on the wire ("A0 00 0F"), both ways, for tests.
#ifndef PSP_TESTS_HEX_BYTES_H
#define PSP_TESTS_HEX_BYTES_H

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> hexBytes(const std::string &hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte)
    out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// The text hexBytes reads: uppercase pairs separated by single spaces.
inline std::string hexText(const std::uint8_t *bytes, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += pair;
  }
  return out;
}

inline std::string hexText(const std::vector<std::uint8_t> &bytes) {
  return hexText(bytes.data(), bytes.size());
}

#endif
