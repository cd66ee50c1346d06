// The capabilities documents' table (tests/support/capabilities_cases.h)
// against the Windows build's XML reader, XmlLite, with the DLL's own
// document as a host loads it. Prints every failing row; exits 1 if any.
#include "capabilities_cases.h"
#include "driver_loader.h"

#include <cstdio>
#include <string>
#include <vector>

int main() {
  hostcore::Driver driver;
  std::string error;
  if (!driver.load(hostcore::defaultDriverPath(), error)) {
    std::printf("FAIL: %s\n", error.c_str());
    return 1;
  }
  const std::vector<std::string> failures =
      capabilities_cases::run(driver.api().getCapabilities(nullptr));
  for (const std::string &failure : failures)
    std::printf("FAIL: %s\n", failure.c_str());
  std::printf("%zu of %zu documents read as they should\n",
              capabilities_cases::cases().size() - failures.size(),
              capabilities_cases::cases().size());
  return failures.empty() ? 0 : 1;
}
