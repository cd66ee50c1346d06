// Plug-in shell: creating and releasing instances, and the library's load
// notification.
#include "driver.h"
#include "settings.h"

#include <cstring>
#include <new>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

extern "C" {

ZEVDLL_API DriverInstance *ZEVDLL_CALL zevdll_init(void *sendContext,
                                                   void *hostValueA,
                                                   const char *settings,
                                                   SendCallback sendCallback,
                                                   void *hostValueB) noexcept {
  auto *instance = new (std::nothrow) DriverInstance{};
  if (instance == nullptr)
    return nullptr;
  instance->hostValueA = hostValueA;
  instance->sendContext = sendContext;
  instance->sendCallback = sendCallback;
  instance->hostValueB = hostValueB;

  pelco::ParameterIterator it;
  for (it.first(settings); it.valid(); it.next()) {
    // Every address element applies in turn: the last one wins.
    if (std::strcmp(it.currentName(), "address") == 0)
      instance->address =
          pelco::wrapToInt32(static_cast<std::uint32_t>(it.intValue()) - 1u);
  }
  return instance;
}

ZEVDLL_API void ZEVDLL_CALL zevdll_release(DriverInstance *instance) noexcept {
  delete instance;
}

} // extern "C"

#if defined(_WIN32)
// Nothing to set up or tear down for any process or thread.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
