/* demo_host: the smallest host. Prints what the driver declares, then the
 * frames of a short sequence of user actions, as they would go on the line. */
#include "pelco_spectra_p.h"
#include "psp_version.h"

#include <stdio.h>
#include <string.h>

/* Runs a fixed script of camera actions against the linked driver and prints the outcome as text.
   Arguments are settled first, then come the model list and capabilities document, which need no
   instance. After that an instance is created with print_frame as its transmit callback, and the
   calls on it make the driver hand frames to that callback. The variable action ties the two
   together: main sets it before a call, and print_frame reads it while the call runs. */
static const char usage[] =
    "usage: demo_host [--help | --version]\n"
    "Prints the driver's model list and capabilities document, then the\n"
    "frames it sends for a short sequence of actions on the camera at\n"
    "address 1.\n";

/* The callback's context: the name of the action being sent. */
static int32_t ZEVDLL_CALL print_frame(void *context, const uint8_t *bytes,
                                       int32_t count) {
  int32_t i;
  /* The context is the address of main's variable, not of its text, so a label assigned after
     zevdll_init still shows here. */
  printf("  %-22s", *(const char **)context);
  for (i = 0; i < count; ++i)
    printf(" %02X", bytes[i]);
  putchar('\n');
  return count;
}

int main(int argc, char **argv) {
  const char *const *model;
  const char *action = "";
  DriverInstance *camera;

  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    puts(PSP_VERSION_LINE("demo_host"));
    return 0;
  }
  if (argc > 1) {
    fputs(usage, stderr);
    return 2;
  }

  for (model = zevdll_getModelList(NULL); *model != NULL; ++model)
    printf("model: %s\n", *model);
  printf("capabilities: %s\n\n", zevdll_getCapabilities(NULL));

  camera = zevdll_init(&action, NULL, "<parameter name='address'>1</parameter>",
                       print_frame, NULL);
  if (camera == NULL)
    return 1;
  printf("frames for the camera at address 1:\n");
  action = "pan right, tilt down";
  zevdll_movePtz(camera, 1200, -40, 0);
  action = "stop";
  zevdll_movePtz(camera, 0, 0, 0);
  action = "focus near";
  zevdll_execute(camera, ZEVDLL_CMD_FOCUS, 1);
  action = "go to preset 95";
  zevdll_execute(camera, ZEVDLL_CMD_GOTO_PRESET, 95);
  action = "AUX1 press";
  zevdll_handleEvent(camera, "AUX1", "press");
  action = "AUX1 release";
  zevdll_handleEvent(camera, "AUX1", "release");
  /* A menu key's press sends two frames, so this label appears on two lines. */
  action = "OPEN_MENU press";
  zevdll_handleEvent(camera, "OPEN_MENU", "press");
  action = "EAST press";
  zevdll_handleEvent(camera, "EAST", "press");
  zevdll_release(camera);
  return 0;
}
