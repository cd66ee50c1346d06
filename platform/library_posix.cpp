// Run-time library loading on POSIX systems: dlopen.
#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace platform {

const char kPathSeparator = '/';

void *openLibrary(const std::string &path, std::string &error) {
  // A name without a slash would be searched for on the library path;
  // the host loads the file it was given.
  const std::string file =
      path.find('/') == std::string::npos ? "./" + path : path;
  void *library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *reason = dlerror();
    error = reason != nullptr ? reason : "unknown error";
  }
  return library;
}

void *findSymbol(void *library, const char *name) {
  return dlsym(library, name);
}

void closeLibrary(void *library) { dlclose(library); }

std::string programDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0)
    return "";
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

} // namespace platform
