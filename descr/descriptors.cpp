// Descriptors: what the driver drives and what a host may offer for it.
// Answered without an instance, from constant data.
#include "descriptors.h"

#include "driver.h"

namespace pelco {

const char *const kModelList[2] = {"Pelco Spectra P-Protocol", nullptr};

} // namespace pelco

extern "C" {

ZEVDLL_API const char *const *ZEVDLL_CALL
zevdll_getModelList(void * /*reserved*/) noexcept {
  return pelco::kModelList;
}

ZEVDLL_API const char *ZEVDLL_CALL
zevdll_getCapabilities(const char * /*model*/) noexcept {
  return pelco::kCapabilitiesXml.data();
}

ZEVDLL_API const void *ZEVDLL_CALL zevdll_getIcon(
    void * /*reserved*/, std::int32_t /*icon*/, void * /*reserved2*/) noexcept {
  return nullptr;
}

} // extern "C"
