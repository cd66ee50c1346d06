/* libonvif_harness: Debian's libonvif, a client written elsewhere, as a
 * test peer. Takes the device service's address, a user and a password,
 * then reads one command a line from standard input and answers each with
 * "ok" or "failed: REASON" on standard output, so that the test can look
 * at the line between the steps:
 *   connect | move X Y Z | nudge X Y Z | stop pantilt | stop zoom |
 *   set TOKEN | goto TOKEN | hostname | network | video | video options |
 *   imaging | imaging options | quit
 * The queries answer "ok" followed by what libonvif read. */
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

/* What a query read, after its "ok". */
static char detail[1200];

static void append(const char *text) {
  const size_t used = strlen(detail);
  copy(detail + used, sizeof detail - used, text);
}

/* A count or size, never negative here. */
static void append_number(int value) {
  char digits[16];
  size_t at = sizeof digits - 1;
  unsigned rest = value < 0 ? 0U : (unsigned)value;
  digits[at] = '\0';
  do {
    digits[--at] = (char)('0' + rest % 10U);
    rest /= 10U;
  } while (rest != 0U && at > 0);
  append(digits + at);
}

static void show_hostname(const struct OnvifData *data) {
  append(data->host_name);
}

static void show_network(const struct OnvifData *data) {
  append(data->networkInterfaceName);
  append(" ");
  append(data->ip_address_buf);
  append("/");
  append_number(data->prefix_length);
}

static void show_size(const struct OnvifData *data) {
  append_number(data->width);
  append("x");
  append_number(data->height);
}

static void show_resolution(const struct OnvifData *data) {
  append(data->resolutions_buf[0]);
}

/* The calls a system makes while adding a device, each with what libonvif
 * read from its answer, if anything. */
static const struct {
  const char *name;
  int (*call)(struct OnvifData *);
  void (*show)(const struct OnvifData *);
} queries[] = {
    {"hostname", getHostname, show_hostname},
    {"network", getNetworkInterfaces, show_network},
    {"video", getVideoEncoderConfiguration, show_size},
    {"video options", getVideoEncoderConfigurationOptions, show_resolution},
    {"imaging", getImagingSettings, NULL},
    {"imaging options", getOptions, NULL}};

/* 0 or -1 for a query, 1 for any other command. */
static int ask(struct OnvifData *data, const char *what) {
  size_t i;
  for (i = 0; i < sizeof queries / sizeof queries[0]; ++i)
    if (strcmp(what, queries[i].name) == 0) {
      if (queries[i].call(data) != 0)
        return -1;
      if (queries[i].show != NULL)
        queries[i].show(data);
      return 0;
    }
  return 1;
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

/* A query and a move back to back, kNudges times, the pan's direction
 * turned each time, then the stop: as a system that checks the profile
 * before each step of a nudge. A query and the move after it often fall
 * in the same millisecond, so share their token. */
enum { kNudges = 20 };
static int nudge(struct OnvifData *data, float v[3]) {
  int i;
  for (i = 0; i < kNudges; ++i) {
    if (getProfile(data) != 0 || continuousMove(v[0], v[1], v[2], data) != 0)
      return -1;
    v[0] = -v[0];
  }
  return moveStop(PAN_TILT_STOP, data);
}

static int run(struct OnvifData *data, char *line) {
  char *word;
  char *rest;
  int asked;
  line[strcspn(line, "\n")] = '\0';
  asked = ask(data, line);
  if (asked != 1)
    return asked;
  word = strtok(line, " \n");
  rest = strtok(NULL, "\n");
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
  if (strcmp(word, "nudge") == 0 && rest != NULL) {
    float v[3];
    if (!velocity(rest, v))
      return -1;
    return nudge(data, v);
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
    detail[0] = '\0';
    if (run(data, line) == 0)
      printf("ok%s%s\n", detail[0] != '\0' ? " " : "", detail);
    else
      printf("failed: %s\n", data->last_error);
    fflush(stdout);
  }
  free(data);
  return 0;
}
