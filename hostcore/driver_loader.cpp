// Resolving the driver's entry points; the platform backend opens the file.
#include "driver_loader.h"

#include "library.h"

#include <fstream>

namespace hostcore {

Driver::~Driver() {
  if (library_ != nullptr)
    platform::closeLibrary(library_);
}

bool Driver::load(const std::string &path, std::string &error) {
  std::string reason;
  void *library = platform::openLibrary(path, reason);
  if (library == nullptr) {
    error = path + ": cannot load the driver: " + reason;
    return false;
  }
  DriverApi api{};
  const std::vector<std::string> lacking =
      hostapi::resolveByName(api, [library](const char *name) {
        return platform::findSymbol(library, name);
      });
  if (!lacking.empty()) {
    platform::closeLibrary(library);
    std::string missing;
    for (const std::string &name : lacking)
      missing += (missing.empty() ? "" : ", ") + name;
    error = path + ": not a usable driver: it lacks the function" +
            (lacking.size() > 1 ? "s " : " ") + missing;
    return false;
  }
  if (library_ != nullptr)
    platform::closeLibrary(library_);
  library_ = library;
  api_ = api;
  path_ = path;
  return true;
}

std::string defaultDriverPath() {
  const std::string dir = platform::programDirectory();
  if (!dir.empty()) {
    std::string beside = dir + platform::kPathSeparator + PSP_DRIVER_FILE_NAME;
    if (std::ifstream(beside).good())
      return beside;
  }
  return PSP_BUILT_DRIVER;
}

} // namespace hostcore
