// Loading the driver at run time, by path, and resolving its eight entry
// points by name, as a host application does. Opening the library and
// finding a name in it (dlopen, LoadLibrary) is platform/library.h's; the
// list of names is hostapi's.
#ifndef PSP_HOSTCORE_DRIVER_LOADER_H
#define PSP_HOSTCORE_DRIVER_LOADER_H

#include "driver_api.h"
#include "pelco_spectra_p.h"

#include <string>
#include <vector>

namespace hostcore {

using hostapi::DriverApi;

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

// The driver found beside the running program, else in the installed
// programs' driver folder relative to it, else the one built with it.
std::string defaultDriverPath();

} // namespace hostcore

#endif
