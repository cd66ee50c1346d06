/* A host program built outside the driver's build, against its installed
 * files or its source tree: it sends one motion request and checks the
 * frame that reaches its callback. */
#include "pelco_spectra_p.h"

#include <stdio.h>
#include <string.h>

static int32_t ZEVDLL_CALL keep_frame(void *context, const uint8_t *bytes,
                                      int32_t count) {
  if (count == 8)
    memcpy(context, bytes, 8);
  return count;
}

int main(void) {
  /* Pan right 1200, tilt down 40, camera address 1. */
  static const uint8_t expected[8] = {0xA0, 0x00, 0x00, 0x12,
                                      0x1C, 0x06, 0xAF, 0x07};
  uint8_t frame[8] = {0};
  int i;
  DriverInstance *camera = zevdll_init(
      frame, NULL, "<parameter name='address'>1</parameter>", keep_frame, NULL);
  if (camera == NULL || zevdll_movePtz(camera, 1200, -40, 0) != ZEVDLL_OK) {
    puts("consumer: the driver refused the request");
    return 1;
  }
  zevdll_release(camera);
  printf("consumer: frame");
  for (i = 0; i < 8; ++i)
    printf(" %02X", frame[i]);
  putchar('\n');
  if (memcmp(frame, expected, sizeof expected) != 0) {
    puts("consumer: expected A0 00 00 12 1C 06 AF 07");
    return 1;
  }
  return 0;
}
