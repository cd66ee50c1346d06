// The driver's eight entry points as a host that loads the library at run
// time holds them, and the one list of their exported names. Shared by the
// bench host and the test hosts; header-only, needs only the host header.
#ifndef PSP_HOSTAPI_DRIVER_API_H
#define PSP_HOSTAPI_DRIVER_API_H

#include "pelco_spectra_p.h"

#include <string>
#include <type_traits>
#include <vector>

namespace hostapi {

// The header's pointer types: the linked functions convert to them, and
// resolveByName casts the addresses it finds to them.
struct DriverApi {
  zevdll_init_fn init;
  zevdll_release_fn release;
  zevdll_getModelList_fn getModelList;
  zevdll_getCapabilities_fn getCapabilities;
  zevdll_getIcon_fn getIcon;
  zevdll_movePtz_fn movePtz;
  zevdll_execute_fn execute;
  zevdll_handleEvent_fn handleEvent;
};

// Fills api by exported name, in the order of the module-definition file:
// find (dlsym, GetProcAddress, ...) gives a name's address, or null.
// Returns the names it did not find.
template <typename Find>
std::vector<std::string> resolveByName(DriverApi &api, Find find) {
  std::vector<std::string> missing;
  const auto slot = [&](const char *name, auto &function) {
    using Function = std::remove_reference_t<decltype(function)>;
    void *const address = find(name);
    // Object and function pointers have one size wherever there is a
    // dynamic loader; POSIX and Win32 both rely on it.
    static_assert(sizeof(Function) == sizeof address, "function pointer size");
    if (address == nullptr)
      missing.emplace_back(name);
    function = reinterpret_cast<Function>(address);
  };
  slot("zevdll_init", api.init);
  slot("zevdll_release", api.release);
  slot("zevdll_getModelList", api.getModelList);
  slot("zevdll_getCapabilities", api.getCapabilities);
  slot("zevdll_getIcon", api.getIcon);
  slot("zevdll_movePtz", api.movePtz);
  slot("zevdll_execute", api.execute);
  slot("zevdll_handleEvent", api.handleEvent);
  return missing;
}

} // namespace hostapi

#endif
