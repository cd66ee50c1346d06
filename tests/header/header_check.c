/* A host of the public header, compiled as C and as C++ in every standard
 * tests/header/CMakeLists.txt lists: it uses each macro and type, and gives
 * each pointer type its function, which fails to compile where a pointer
 * type and its declaration disagree. */
#include "pelco_spectra_p.h"

#include <stddef.h>

static int32_t ZEVDLL_CALL ignore_frame(void *context, const uint8_t *bytes,
                                        int32_t count) {
  (void)context;
  (void)bytes;
  return count;
}

int header_check(void);

int header_check(void) {
  zevdll_init_fn init = zevdll_init;
  zevdll_release_fn release = zevdll_release;
  zevdll_getModelList_fn getModelList = zevdll_getModelList;
  zevdll_getCapabilities_fn getCapabilities = zevdll_getCapabilities;
  zevdll_getIcon_fn getIcon = zevdll_getIcon;
  zevdll_movePtz_fn movePtz = zevdll_movePtz;
  zevdll_execute_fn execute = zevdll_execute;
  zevdll_handleEvent_fn handleEvent = zevdll_handleEvent;
  SendCallback send = ignore_frame;
  DriverInstance *camera = init(NULL, NULL, NULL, send, NULL);
  int ok = getModelList(NULL)[0] != NULL && getCapabilities(NULL) != NULL &&
           getIcon(NULL, 0, NULL) == NULL;
  ok = ok && movePtz(camera, 0, 0, 0) == ZEVDLL_OK;
  ok = ok && execute(camera, ZEVDLL_CMD_FOCUS, 0) == ZEVDLL_OK &&
       execute(camera, ZEVDLL_CMD_IRIS, 0) == ZEVDLL_OK &&
       execute(camera, ZEVDLL_CMD_GOTO_PRESET, 0) == ZEVDLL_OUT_OF_RANGE &&
       execute(camera, ZEVDLL_CMD_SET_PRESET, 0) == ZEVDLL_OUT_OF_RANGE &&
       execute(camera, 0, 0) == ZEVDLL_UNRECOGNISED;
  handleEvent(camera, "AUX1", "press");
  release(camera);
  return ok;
}

#if defined(__cplusplus) && __cplusplus >= 201103L
/* From C++11 on the functions are declared not to throw. */
static_assert(noexcept(zevdll_release(nullptr)), "zevdll_ functions noexcept");
#endif
