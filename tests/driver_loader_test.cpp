// Loads the shared library by path and resolves the entry points by name,
// as a host does, then runs the known-answer table through them.
#include "cases/case_runner.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

template <typename F> bool resolve(void *library, const char *name, F &out) {
  void *symbol = dlsym(library, name);
  out = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

TEST(DriverLoader, ResolvesEveryExportAndRunsTheCases) {
  void *library = dlopen(PSP_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  cases::DriverApi api{};
  EXPECT_TRUE(resolve(library, "zevdll_init", api.init));
  EXPECT_TRUE(resolve(library, "zevdll_release", api.release));
  EXPECT_TRUE(resolve(library, "zevdll_getModelList", api.getModelList));
  EXPECT_TRUE(resolve(library, "zevdll_getCapabilities", api.getCapabilities));
  EXPECT_TRUE(resolve(library, "zevdll_getIcon", api.getIcon));
  EXPECT_TRUE(resolve(library, "zevdll_movePtz", api.movePtz));
  EXPECT_TRUE(resolve(library, "zevdll_execute", api.execute));
  EXPECT_TRUE(resolve(library, "zevdll_handleEvent", api.handleEvent));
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
