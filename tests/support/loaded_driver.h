// The driver's shared library opened by path with dlopen and its entry
// points resolved by exported name, as a POSIX host loads it; closed again
// when the fixture goes. Links with the dl library.
#ifndef PSP_TESTS_LOADED_DRIVER_H
#define PSP_TESTS_LOADED_DRIVER_H

#include "driver_api.h"

#include <dlfcn.h>

#include <string>
#include <vector>

class LoadedDriver {
public:
  explicit LoadedDriver(const char *path)
      : library_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (library_ == nullptr) {
      const char *why = dlerror();
      error_ = why != nullptr ? why : std::string("dlopen fails on ") + path;
      return;
    }
    for (const std::string &name :
         hostapi::resolveByName(api_, [this](const char *symbol) {
           return dlsym(library_, symbol);
         }))
      error_ += (error_.empty() ? "dlsym finds no " : ", ") + name;
  }
  ~LoadedDriver() {
    if (library_ != nullptr)
      dlclose(library_);
  }
  LoadedDriver(const LoadedDriver &) = delete;
  LoadedDriver &operator=(const LoadedDriver &) = delete;

  // Loaded with all eight entry points; otherwise error() says why not.
  bool ready() const { return library_ != nullptr && error_.empty(); }
  const std::string &error() const { return error_; }
  const hostapi::DriverApi &api() const { return api_; }

private:
  void *library_;
  hostapi::DriverApi api_{};
  std::string error_;
};

#endif
