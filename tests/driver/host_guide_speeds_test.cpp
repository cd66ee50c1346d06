// The host guide's speed tables are the driver's. Apart from the guide's
// other tests so that a change to the tables recompiles only this.
#include "host_guide_lines.h"
#include "speed.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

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

} // namespace
