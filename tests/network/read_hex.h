// Reading what arrives, for tests: from a connection or a line, anything
// with read(buffer, size, timeoutMs, error).
#ifndef PSP_TESTS_NETWORK_READ_HEX_H
#define PSP_TESTS_NETWORK_READ_HEX_H

#include "hex_bytes.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Reads until count bytes came, the source failed, or two seconds passed;
// what came, in hex as on the wire.
template <typename Source>
std::string readHex(Source &source, std::size_t count) {
  std::vector<std::uint8_t> got;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::uint8_t buffer[64];
    std::string error;
    const long n = source.read(buffer, sizeof buffer, 100, error);
    if (n < 0)
      break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return hexText(got);
}

#endif
