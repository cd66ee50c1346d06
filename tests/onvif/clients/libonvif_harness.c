/* libonvif_harness: Debian's libonvif, a client written elsewhere, as a
 * test peer. Takes the device service's address, a user and a password,
 * then reads one command a line from standard input and answers each with
 * "ok" or "failed: REASON" on standard output, so that the test can look
 * at the line between the steps:
 *   connect | move X Y Z | stop pantilt | stop zoom | set TOKEN |
 *   goto TOKEN | quit */
#include <onvif.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The text cut to the field's size, always terminated. */
static void copy(char *to, size_t size, const char *from) {
  size_t i = 0;
  for (; i + 1 < size && from[i] != '\0'; ++i)
    to[i] = from[i];
  to[i] = '\0';
}

/* Three numbers, "X Y Z"; 0 when they are not. */
static int velocity(const char *text, float out[3]) {
  char *end = NULL;
  int i;
  for (i = 0; i < 3; ++i) {
    out[i] = strtof(text, &end);
    if (end == text)
      return 0;
    text = end;
  }
  return *end == '\0';
}

static int first_profile(struct OnvifData *data) {
  return getProfileToken(data, 0);
}

/* The device's clock, then its services and first profile, as libonvif's
 * own tools connect. */
static int connect_device(struct OnvifData *data) {
  int (*const steps[])(struct OnvifData *) = {getTimeOffset, getCapabilities,
                                              getDeviceInformation,
                                              first_profile, getProfile};
  size_t i;
  /* Back to back: the tokens of one millisecond are the same. */
  for (i = 0; i < sizeof steps / sizeof steps[0]; ++i)
    if (steps[i](data) != 0)
      return -1;
  return 0;
}

static int run(struct OnvifData *data, char *line) {
  char *word = strtok(line, " \n");
  char *rest = strtok(NULL, "\n");
  if (word == NULL)
    return 0;
  if (strcmp(word, "connect") == 0)
    return connect_device(data);
  if (strcmp(word, "move") == 0 && rest != NULL) {
    float v[3];
    if (!velocity(rest, v))
      return -1;
    return continuousMove(v[0], v[1], v[2], data);
  }
  if (strcmp(word, "stop") == 0 && rest != NULL)
    return moveStop(strcmp(rest, "zoom") == 0 ? ZOOM_STOP : PAN_TILT_STOP,
                    data);
  if (strcmp(word, "set") == 0 && rest != NULL)
    return setPreset(rest, data);
  if (strcmp(word, "goto") == 0 && rest != NULL)
    return gotoPreset(rest, data);
  copy(data->last_error, sizeof data->last_error, "unknown command");
  return -1;
}

int main(int argc, char **argv) {
  struct OnvifData *data;
  char line[256];
  if (argc != 4) {
    fprintf(stderr, "usage: libonvif_harness DEVICE_URL USER PASSWORD\n");
    return 2;
  }
  data = calloc(1, sizeof *data);
  if (data == NULL)
    return 1;
  copy(data->xaddrs, sizeof data->xaddrs, argv[1]);
  /* What discovery would have given: the address, and from it the
   * request line that libonvif sends the device service. */
  copy(data->device_service, sizeof data->device_service, argv[1]);
  extractOnvifService(data->device_service, true);
  copy(data->username, sizeof data->username, argv[2]);
  copy(data->password, sizeof data->password, argv[3]);
  while (fgets(line, sizeof line, stdin) != NULL &&
         strncmp(line, "quit", 4) != 0) {
    data->last_error[0] = '\0';
    if (run(data, line) == 0)
      printf("ok\n");
    else
      printf("failed: %s\n", data->last_error);
    fflush(stdout);
  }
  free(data);
  return 0;
}
