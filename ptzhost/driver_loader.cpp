// Resolving the driver's entry points; the platform backend opens the file.
#include "driver_loader.h"

#include <fstream>
#include <type_traits>

namespace ptzhost {
namespace {

// Each member gets its own instantiation that knows the member's function type, while all of them
// share one plain signature that a table can hold.
template <auto Member> void store(DriverApi &api, void *symbol) {
  using Function = std::remove_reference_t<decltype(api.*Member)>;
  // Object and function pointers have one size wherever there is a dynamic
  // loader; POSIX and Win32 both rely on it.
  static_assert(sizeof(Function) == sizeof symbol, "function pointer size");
  api.*Member = reinterpret_cast<Function>(symbol);
}

struct Export {
  const char *name;
  void (*store)(DriverApi &, void *);
};

// load() requires every name here, and driverExportNames() returns them in this order. A new entry
// point needs its member in DriverApi and a line here.
constexpr Export kExports[] = {
    {"zevdll_init", store<&DriverApi::init>},
    {"zevdll_release", store<&DriverApi::release>},
    {"zevdll_getModelList", store<&DriverApi::getModelList>},
    {"zevdll_getCapabilities", store<&DriverApi::getCapabilities>},
    {"zevdll_getIcon", store<&DriverApi::getIcon>},
    {"zevdll_movePtz", store<&DriverApi::movePtz>},
    {"zevdll_execute", store<&DriverApi::execute>},
    {"zevdll_handleEvent", store<&DriverApi::handleEvent>},
};

} // namespace

// The function pointers in api_ lead into the library, so they are dead once it is closed.
Driver::~Driver() {
  if (library_ != nullptr)
    platform::closeLibrary(library_);
}

// Works on locals and touches the object only when every function was found, so a failed load
// leaves the driver loaded before it in use.
bool Driver::load(const std::string &path, std::string &error) {
  std::string reason;
  void *library = platform::openLibrary(path, reason);
  if (library == nullptr) {
    error = path + ": cannot load the driver: " + reason;
    return false;
  }
  DriverApi api{};
  std::string missing;
  int count = 0;
  // Goes on after a missing name so that one message lists them all: "it lacks the functions
  // zevdll_getIcon, zevdll_execute".
  for (const Export &e : kExports) {
    void *symbol = platform::findSymbol(library, e.name);
    if (symbol == nullptr) {
      missing += (missing.empty() ? "" : ", ") + std::string(e.name);
      ++count;
    }
    // A missing symbol is stored as null, but api is dropped below whenever count is not 0.
    e.store(api, symbol);
  }
  if (count > 0) {
    platform::closeLibrary(library);
    error = path + ": not a usable driver: it lacks the function" +
            (count > 1 ? "s " : " ") + missing;
    return false;
  }
  // Pointers copied from the earlier api() must not be called after this.
  if (library_ != nullptr)
    platform::closeLibrary(library_);
  library_ = library;
  api_ = api;
  path_ = path;
  return true;
}

std::vector<std::string> driverExportNames() {
  std::vector<std::string> names;
  for (const Export &e : kExports)
    names.emplace_back(e.name);
  return names;
}

std::string defaultDriverPath() {
  const std::string dir = platform::programDirectory();
  if (!dir.empty()) {
    std::string beside = dir + "/" + platform::kDriverFileName;
    // The file beside the program is chosen only if it opens for reading; otherwise the path set
    // at build time is returned without a check.
    if (std::ifstream(beside).good())
      return beside;
  }
  return PTZHOST_BUILT_DRIVER;
}

} // namespace ptzhost
