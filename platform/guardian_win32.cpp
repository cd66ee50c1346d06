// The guard on Windows: not there yet. A crash and a program ended from
// outside leave the cameras as they were.
#include "guardian.h"

namespace platform {

LineGuard::~LineGuard() { release(); }

bool LineGuard::guard(std::intptr_t handle, const std::uint8_t *bytes,
                      std::size_t count, std::string &error) {
  (void)handle;
  (void)bytes;
  (void)count;
  (void)error;
  return true;
}

void LineGuard::release() {
  slot_ = -1;
  guardian_ = -1;
}

void crashIfAsked() {}

} // namespace platform
