// Run-time library loading, as a host application loads the driver: open a
// file by path, find exported names, and the folder of the running program.
// One backend per platform (dlopen, LoadLibrary).
#ifndef PSP_PLATFORM_LIBRARY_H
#define PSP_PLATFORM_LIBRARY_H

#include <string>

namespace platform {

// Opens the library file at path; null with the system's reason otherwise.
// A bare file name is the file in the current folder, never one searched
// for on the library path.
void *openLibrary(const std::string &path, std::string &error);

// The address of an exported name, or null.
void *findSymbol(void *library, const char *name);

void closeLibrary(void *library);

// The folder that holds the running program; "" when unknown.
std::string programDirectory();

// The path separator for joining programDirectory() with a file name.
extern const char kPathSeparator;

} // namespace platform

#endif
