// Bytes written in hex as on the wire ("A0 00 0F"), for tests.
#ifndef PSP_TESTS_HEX_BYTES_H
#define PSP_TESTS_HEX_BYTES_H

#include <cstdint>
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

#endif
