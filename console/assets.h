// The page's files, compiled into the program from console/web/.
#ifndef PTZCONSOLE_ASSETS_H
#define PTZCONSOLE_ASSETS_H

#include <cstddef>

namespace console {

struct Asset {
  const char *path; // as requested: "/index.html"
  const char *type; // its Content-Type
  const unsigned char *data;
  std::size_t size;
};

extern const Asset kAssets[];
extern const std::size_t kAssetCount;

} // namespace console

#endif
