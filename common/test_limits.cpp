/*
 * Divides a time limit by a factor taken from the environment, or hands it back unchanged where
 * the shortening is compiled out.
 */
#include "test_limits.h"

#include "tool_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace common {

namespace {

#if PSP_TEST_LIMITS
// Read once: every limit of the process is shortened alike.
std::int32_t divisorFromEnvironment() {
  const char *text = std::getenv("PSP_TEST_TIME_DIVISOR");
  std::int32_t divisor = 1;
  if (text == nullptr || !parseInt32(text, divisor) || divisor < 1 ||
      divisor > 1000)
    return 1;
  return divisor;
}
#endif

} // namespace

std::chrono::milliseconds shortenedForTests(std::chrono::milliseconds limit) {
#if PSP_TEST_LIMITS
  // A function-local static is initialised on the first call, so changing the variable later has
  // no effect.
  static const std::int32_t divisor = divisorFromEnvironment();
  // Integer division could reach 0, so 500 ms over 1000 becomes 1 ms.
  return std::chrono::milliseconds{
      std::max<std::chrono::milliseconds::rep>(1, limit.count() / divisor)};
#else
  return limit;
#endif
}

} // namespace common
