// Loading the driver at run time, by path, and resolving its eight entry
// points by name, as a host application does. The platform part (dlopen,
// LoadLibrary) is a backend of three functions below; the rest is shared.
#ifndef PSP_HOSTCORE_DRIVER_LOADER_H
#define PSP_HOSTCORE_DRIVER_LOADER_H

#include "driver_api.h"
#include "pelco_spectra_p.h"

#include <string>
#include <vector>

namespace hostcore {

using psp::DriverApi;

// A loaded driver library; closes it when destroyed.
class Driver {
public:
  Driver() = default;
  Driver(const Driver &) = delete;
  Driver &operator=(const Driver &) = delete;
  ~Driver();

  // Loads the library and resolves every entry point. On failure returns
  // false and sets error to a message that names the file and, when the
  // library loaded, every function it lacks.
  bool load(const std::string &path, std::string &error);

  const DriverApi &api() const { return api_; }
  const std::string &path() const { return path_; }

private:
  void *library_ = nullptr;
  DriverApi api_{};
  std::string path_;
};

// The names resolved, in the order of the module-definition file.
std::vector<std::string> driverExportNames();

// The driver found beside the running program, else the one built with it.
std::string defaultDriverPath();

} // namespace hostcore

#endif
