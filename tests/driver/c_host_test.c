/* A host written in C: the public header compiles as C99 and the library
 * links and runs. */
#include "pelco_spectra_p.h"

#include <stdio.h>
#include <string.h>

struct capture {
  int calls;
  uint8_t last[8];
};

static int32_t ZEVDLL_CALL capture_frame(void *context, const uint8_t *bytes,
                                         int32_t count) {
  struct capture *c = (struct capture *)context;
  c->calls++;
  /* A frame of another length is counted but not copied, so last is neither overrun nor partly
     filled. */
  if (count == 8)
    memcpy(c->last, bytes, 8);
  return 0;
}

int main(void) {
  /* Address 5 goes out as 04, and the last byte is the XOR of the seven before it: A0, 04, 12, 1C,
     06 and AF give 03. */
  static const uint8_t expected[8] = {0xA0, 0x04, 0x00, 0x12,
                                      0x1C, 0x06, 0xAF, 0x03};
  struct capture c = {0, {0}};
  SendCallback send = capture_frame;
  DriverInstance *camera = zevdll_init(
      &c, NULL, "<parameter name='address'>5</parameter>", send, NULL);
  const char *const *models = zevdll_getModelList(NULL);
  int ok = camera != NULL && models[0] != NULL && models[1] == NULL &&
           strlen(zevdll_getCapabilities(models[0])) == 1009 &&
           zevdll_getIcon(NULL, 0, NULL) == NULL;
  /* Once ok is false the calls to its right are skipped, so a camera that could not be made does
     not reach the move or the preset request. */
  ok = ok && zevdll_movePtz(camera, 1200, -40, 0) == ZEVDLL_OK;
  ok = ok && c.calls == 1 && memcmp(c.last, expected, 8) == 0;
  ok = ok &&
       zevdll_execute(camera, ZEVDLL_CMD_GOTO_PRESET, 0) == ZEVDLL_OUT_OF_RANGE;
  zevdll_handleEvent(camera, "OPEN_MENU", "press");
  ok = ok && c.calls == 3;
  zevdll_release(camera);
  puts(ok ? "C host: ok" : "C host: FAILED");
  return ok ? 0 : 1;
}
