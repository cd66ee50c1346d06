// docs/host-guide.md held to the driver: its speed tables are the driver's,
// its capabilities document is the one the driver returns, and every frame
// it writes out is a well-formed frame.
#include "pelco_spectra_p.h"
#include "speed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> guideLines() {
  std::ifstream file(PSP_HOST_GUIDE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    lines.push_back(line);
  return lines;
}

TEST(HostGuide, SpeedTablesAreTheDrivers) {
  const std::vector<std::string> lines = guideLines();
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "| Code | Pan entry | Tilt entry |")
    ++at;
  ASSERT_LT(at, lines.size()) << "no speed table in " << PSP_HOST_GUIDE;
  at += 2; // the header and its separator
  std::size_t code = 0;
  for (; at < lines.size() && lines[at].rfind('|', 0) == 0; ++at, ++code) {
    std::ostringstream expected;
    if (code < pelco::kSpeedCodes)
      expected << "| " << code << " | " << pelco::kPanSpeedTable[code] << " | "
               << pelco::kTiltSpeedTable[code] << " |";
    EXPECT_EQ(lines[at], expected.str()) << "row of code " << code;
  }
  EXPECT_EQ(code, pelco::kSpeedCodes) << "rows in the speed table";
}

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
