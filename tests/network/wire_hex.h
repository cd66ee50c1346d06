// Bytes in hex as on the wire, both ways: hexBytes("A0 FF") from the shared
// support, and its inverse for what a test saw.
#ifndef PSP_TESTS_NETWORK_WIRE_HEX_H
#define PSP_TESTS_NETWORK_WIRE_HEX_H

#include "hex_bytes.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string hexText(const std::vector<std::uint8_t> &bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    char text[4];
    std::snprintf(text, sizeof text, out.empty() ? "%02X" : " %02X", b);
    out += text;
  }
  return out;
}

#endif
