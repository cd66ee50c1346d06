// Settings texts: the driver's scan must agree with the C library's
// formatted input at every '<' and over the whole walk, and must never read
// past the terminator (AddressSanitizer sees to that: the text lives in a
// heap block of exactly its length).
#include "settings_reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  const std::string difference = reference::firstDifference(text.get());
  if (!difference.empty()) {
    std::fprintf(stderr,
                 "settings scan differs from the format: %s\n  text: \"%s\"\n",
                 difference.c_str(), reference::escaped(text.get()).c_str());
    std::abort();
  }
  return 0;
}
