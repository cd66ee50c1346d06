// Loads the shared library by path and resolves the entry points by name,
// as a host does, then runs the known-answer table through them.
#include "cases/case_runner.h"

#include <dlfcn.h>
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
  void *library = dlopen(PSP_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  cases::DriverApi api{};
  for (const std::string &name : cases::resolveByName(
           api, [library](const char *name) { return dlsym(library, name); }))
    ADD_FAILURE() << "dlsym finds no " << name;
  ASSERT_FALSE(HasFailure());
  // Internals stay hidden.
  EXPECT_EQ(dlsym(library, "_ZN5pelco9emitFrameERK14DriverInstancehhhh"),
            nullptr);

  for (const std::string &failure : cases::runDriverCases(api))
    ADD_FAILURE() << failure;
  for (const std::string &failure : cases::checkDescriptors(api))
    ADD_FAILURE() << failure;
  dlclose(library);
}

} // namespace
