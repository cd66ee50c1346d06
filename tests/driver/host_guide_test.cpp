// docs/host-guide.md held to the driver: its capabilities document is the
// one the driver returns, and every frame it writes out is a well-formed
// frame (its speed tables: host_guide_speeds_test.cpp).
#include "host_guide_lines.h"
#include "pelco_spectra_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

TEST(HostGuide, CapabilitiesDocumentIsTheDrivers) {
  const std::vector<std::string> lines = guideLines();
  std::string shown;
  bool inside = false;
  for (const std::string &line : lines) {
    if (line == "```xml")
      inside = true;
    else if (inside && line == "```")
      break;
    else if (inside)
      shown += line; // shown one element a line
  }
  EXPECT_EQ(shown, zevdll_getCapabilities(nullptr));
}

// Start and end bytes, and the checksum: a mistyped byte breaks the sum.
TEST(HostGuide, EveryFrameIsWellFormed) {
  const std::regex frame(R"(\bA0( [0-9A-F]{2}){7}\b)");
  const std::vector<std::string> lines = guideLines();
  std::size_t frames = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string &line = lines[n];
    for (std::sregex_iterator it(line.begin(), line.end(), frame), end;
         it != end; ++it, ++frames) {
      const std::string text = it->str();
      std::uint8_t bytes[8];
      for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(
            std::stoul(text.substr(3 * i, 2), nullptr, 16));
      std::uint8_t sum = 0;
      for (std::size_t i = 0; i < 7; ++i)
        sum = static_cast<std::uint8_t>(sum ^ bytes[i]);
      EXPECT_TRUE(bytes[6] == 0xAF && bytes[7] == sum)
          << "line " << n + 1 << ": " << text;
    }
  }
  EXPECT_NE(frames, 0U) << "no frames found in " << PSP_HOST_GUIDE;
}

} // namespace
