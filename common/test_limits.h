// Time limits that a test waits for, shortened in a test build so that the
// test waits a fraction of a second rather than the limit's seconds. A
// build with PSP_TEST_LIMITS on (the default where the tests are built and
// the build is not Release) divides each limit taken through
// shortenedForTests() by PSP_TEST_TIME_DIVISOR from the environment (an
// integer 1..1000; anything else, or its absence, leaves the limits as
// they are). Other builds ignore the variable. A limit is only ever
// shortened, never lengthened.
#ifndef PSP_COMMON_TEST_LIMITS_H
#define PSP_COMMON_TEST_LIMITS_H

#include <chrono>

namespace common {

std::chrono::milliseconds shortenedForTests(std::chrono::milliseconds limit);

} // namespace common

#endif
