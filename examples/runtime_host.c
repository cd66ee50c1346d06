/* runtime_host: a host that loads the driver at run time, as video-management
 * hosts load their camera plug-ins, and resolves its entry points by name
 * into the header's pointer types. ISO C90; dlopen/dlsym on POSIX,
 * LoadLibraryA/GetProcAddress on Windows. */
#include "pelco_spectra_p.h"
#include "psp_version.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
typedef HMODULE library_handle;
#else
#include <dlfcn.h>
typedef void *library_handle;
#endif

static const char usage[] =
    "usage: runtime_host LIBRARY | --help | --version\n"
    "Loads the driver LIBRARY (pelco_spectra_p.dll, libpelco_spectra_p.so)\n"
    "at run time, prints its models, then the frames that moving and\n"
    "stopping the camera at address 1 send. Exit status 2 when LIBRARY\n"
    "does not load or lacks an entry point, which it names.\n";

/* The eight entry points, held as the header's pointer types. */
struct driver {
  zevdll_init_fn init;
  zevdll_release_fn release;
  zevdll_getModelList_fn getModelList;
  zevdll_getCapabilities_fn getCapabilities;
  zevdll_getIcon_fn getIcon;
  zevdll_movePtz_fn movePtz;
  zevdll_execute_fn execute;
  zevdll_handleEvent_fn handleEvent;
};

/* Each exported name and where its pointer goes. */
static const struct entry {
  const char *name;
  size_t offset;
} entries[] = {
    {"zevdll_init", offsetof(struct driver, init)},
    {"zevdll_release", offsetof(struct driver, release)},
    {"zevdll_getModelList", offsetof(struct driver, getModelList)},
    {"zevdll_getCapabilities", offsetof(struct driver, getCapabilities)},
    {"zevdll_getIcon", offsetof(struct driver, getIcon)},
    {"zevdll_movePtz", offsetof(struct driver, movePtz)},
    {"zevdll_execute", offsetof(struct driver, execute)},
    {"zevdll_handleEvent", offsetof(struct driver, handleEvent)},
};

/* The address of the exported function name, stored into the function
 * pointer at slot; 0 when the library has none. ISO C converts no object
 * pointer to a function pointer, so dlsym's result is copied bytewise, which
 * POSIX allows: both kinds of pointer have one size wherever it runs. */
static int find_function(library_handle library, const char *name, void *slot) {
#ifdef _WIN32
  FARPROC address = GetProcAddress(library, name);
#else
  void *address = dlsym(library, name);
#endif
  memcpy(slot, &address, sizeof address);
  return address != NULL;
}

/* Resolves every entry point, naming each one that is missing; returns the
 * number missing. */
static int resolve(library_handle library, const char *path,
                   struct driver *api) {
  int missing = 0;
  size_t i;
  for (i = 0; i < sizeof entries / sizeof entries[0]; ++i)
    if (!find_function(library, entries[i].name,
                       (char *)api + entries[i].offset)) {
      fprintf(stderr, "runtime_host: %s lacks %s\n", path, entries[i].name);
      ++missing;
    }
  return missing;
}

/* The transmit function. Its context is what the instance was created with:
 * here the stream that stands in for the serial line, where a real host
 * passes its port. */
static int32_t ZEVDLL_CALL send_frame(void *line, const uint8_t *bytes,
                                      int32_t count) {
  int32_t i;
  for (i = 0; i < count; ++i)
    fprintf((FILE *)line, " %02X", bytes[i]);
  fputc('\n', (FILE *)line);
  return count;
}

/* Prints the models, then moves and stops the camera at address 1. */
static int drive(const struct driver *api) {
  const char *const *model;
  DriverInstance *camera;
  for (model = api->getModelList(NULL); *model != NULL; ++model)
    printf("model: %s\n", *model);
  camera = api->init(stdout, NULL, "<parameter name='address'>1</parameter>",
                     send_frame, NULL);
  if (camera == NULL) {
    fputs("runtime_host: the driver created no instance\n", stderr);
    return 1;
  }
  fputs("pan right 1200, tilt down 40:", stdout);
  api->movePtz(camera, 1200, -40, 0);
  fputs("stop:", stdout);
  api->movePtz(camera, 0, 0, 0);
  api->release(camera);
  return 0;
}

int main(int argc, char **argv) {
  library_handle library;
  struct driver api;
  int status;

  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(usage, stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    puts(PSP_VERSION_LINE("runtime_host"));
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    fputs(usage, stderr);
    return 2;
  }

#ifdef _WIN32
  library = LoadLibraryA(argv[1]);
  if (library == NULL) {
    fprintf(stderr, "runtime_host: cannot load %s: error %lu\n", argv[1],
            (unsigned long)GetLastError());
    return 2;
  }
#else
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "runtime_host: cannot load %s\n", dlerror());
    return 2;
  }
#endif
  status = resolve(library, argv[1], &api) == 0 ? drive(&api) : 2;
#ifdef _WIN32
  FreeLibrary(library);
#else
  dlclose(library);
#endif
  return status;
}
