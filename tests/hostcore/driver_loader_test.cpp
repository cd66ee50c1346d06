// The bench host's driver loader: the real library, a file that is not
// there, and a library that lacks entry points.
#include "driver_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(DriverLoader, LoadsTheDriverAndResolvesEveryEntryPoint) {
  hostcore::Driver driver;
  std::string error;
  ASSERT_TRUE(driver.load(PSP_DRIVER_PATH, error)) << error;
  const hostcore::DriverApi &api = driver.api();
  EXPECT_STREQ(api.getModelList(nullptr)[0], "Pelco Spectra P-Protocol");
  EXPECT_NE(std::strstr(api.getCapabilities(nullptr), "<caps>"), nullptr);
  EXPECT_NE(api.init, nullptr);
  EXPECT_NE(api.release, nullptr);
  EXPECT_NE(api.getIcon, nullptr);
  EXPECT_NE(api.movePtz, nullptr);
  EXPECT_NE(api.execute, nullptr);
  EXPECT_NE(api.handleEvent, nullptr);
}

TEST(DriverLoader, NamesTheFileThatDoesNotLoad) {
  hostcore::Driver driver;
  std::string error;
  EXPECT_FALSE(driver.load("/nonexistent/libdriver.so", error));
  EXPECT_EQ(error.rfind("/nonexistent/libdriver.so: cannot load", 0), 0u)
      << error;
}

TEST(DriverLoader, NamesEveryMissingFunction) {
  hostcore::Driver driver;
  std::string error;
  EXPECT_FALSE(driver.load(PSP_PARTIAL_DRIVER_PATH, error));
  EXPECT_NE(error.find(PSP_PARTIAL_DRIVER_PATH), std::string::npos) << error;
  EXPECT_NE(error.find("zevdll_movePtz, zevdll_handleEvent"), std::string::npos)
      << error;
}

TEST(DriverLoader, ResolvesExactlyTheExportsOfTheDefinitionFile) {
  std::vector<std::string> expected;
  std::istringstream list(PSP_EXPORT_LIST); // "a,b,c"
  for (std::string name; std::getline(list, name, ',');)
    expected.push_back(name);
  hostapi::DriverApi unused{};
  // Every name is missing when nothing is found: that is the list resolved.
  EXPECT_EQ(hostapi::resolveByName(
                unused, [](const char *) -> void * { return nullptr; }),
            expected);
}

} // namespace
