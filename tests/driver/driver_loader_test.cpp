// Loads the shared library by path and resolves the entry points by name,
// as a host does, then runs the known-answer table through them. That the
// library exports nothing else is linux_exports_test's (nm) to show.
#include "cases/case_runner.h"
#include "loaded_driver.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(DriverLoader, ResolvesExactlyTheExportsOfTheDefinitionFile) {
  std::vector<std::string> expected;
  std::istringstream list(PSP_EXPORT_LIST); // "a,b,c"
  for (std::string name; std::getline(list, name, ',');)
    expected.push_back(name);
  std::vector<std::string> asked;
  cases::DriverApi unused{};
  cases::resolveByName(unused, [&asked](const char *name) -> void * {
    asked.emplace_back(name);
    return nullptr;
  });
  EXPECT_EQ(asked, expected);
}

TEST(DriverLoader, ResolvesEveryExportAndRunsTheCases) {
  const LoadedDriver driver(PSP_DRIVER_PATH);
  ASSERT_TRUE(driver.ready()) << driver.error();
  for (const std::string &failure : cases::runDriverCases(driver.api()))
    ADD_FAILURE() << failure;
  for (const std::string &failure : cases::checkDescriptors(driver.api()))
    ADD_FAILURE() << failure;
}

} // namespace
