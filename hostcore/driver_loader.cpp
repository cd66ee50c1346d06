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

namespace {

// RELATIVE (written with '/') from the folder DIR, each leading "../"
// taking a folder off DIR, so that the path shown is a plain one.
std::string fromFolder(std::string dir, std::string relative) {
  while (relative.rfind("../", 0) == 0) {
    const std::size_t cut = dir.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0)
      break;
    dir.erase(cut);
    relative.erase(0, 3);
  }
  return dir + platform::kPathSeparator + relative;
}

} // namespace

std::string defaultDriverPath() {
  const std::string dir = platform::programDirectory();
  if (!dir.empty()) {
    // Beside the program (a build folder, the Windows kit), then where an
    // install keeps the programs' driver, reached from the program's own
    // folder so that an unpacked package works wherever it lies.
    for (const std::string &path :
         {dir + platform::kPathSeparator + PSP_DRIVER_FILE_NAME,
          fromFolder(dir, PSP_INSTALLED_DRIVER_DIR "/" PSP_DRIVER_FILE_NAME)}) {
      if (std::ifstream(path).good())
        return path;
    }
  }
  return PSP_BUILT_DRIVER;
}

} // namespace hostcore
