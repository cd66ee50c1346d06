// The instance record: what zevdll_init stores and what commands record.
#include "driver.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

std::int32_t ZEVDLL_CALL ignore(void * /*context*/,
                                const std::uint8_t * /*bytes*/,
                                std::int32_t /*count*/) {
  return 0;
}

TEST(Instance, InitStoresArgumentsAndAddress) {
  int context = 0;
  int a = 0;
  int b = 0;
  DriverInstance *instance = zevdll_init(
      &context, &a, "<parameter name='address'>0</parameter>", &ignore, &b);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->sendContext, &context);
  EXPECT_EQ(instance->hostValueA, &a);
  EXPECT_EQ(instance->hostValueB, &b);
  EXPECT_EQ(instance->sendCallback, &ignore);
  EXPECT_EQ(instance->address, -1);
  EXPECT_EQ(instance->lastPan | instance->lastTilt | instance->lastZoom |
                instance->lastFocus | instance->lastIris,
            0);
  zevdll_release(instance);

  // INT32_MIN minus 1 wraps without overflow.
  instance = zevdll_init(nullptr, nullptr,
                         "<parameter name='address'>-2147483648</parameter>",
                         &ignore, nullptr);
  EXPECT_EQ(instance->address, INT32_MAX);
  zevdll_release(instance);
}

TEST(Instance, CommandsRecordLastValues) {
  DriverInstance *instance =
      zevdll_init(nullptr, nullptr, nullptr, &ignore, nullptr);
  ASSERT_NE(instance, nullptr);
  zevdll_movePtz(instance, 1200, -40, -3);
  EXPECT_EQ(instance->lastPan, 120000);
  EXPECT_EQ(instance->lastTilt, -4000);
  EXPECT_EQ(instance->lastZoom, -3);

  zevdll_movePtz(instance, INT32_MIN, INT32_MAX, 0);
  EXPECT_EQ(instance->lastPan, -800000);
  EXPECT_EQ(instance->lastTilt, 400000);

  zevdll_movePtz(instance, 0, 0, 0);
  EXPECT_EQ(instance->lastPan, 0);
  EXPECT_EQ(instance->lastTilt, 0);

  zevdll_execute(instance, ZEVDLL_CMD_FOCUS, -7);
  zevdll_execute(instance, ZEVDLL_CMD_IRIS, 9);
  EXPECT_EQ(instance->lastFocus, -7);
  EXPECT_EQ(instance->lastIris, 9);

  // Rejected commands and keypad frames leave the fields alone.
  zevdll_execute(instance, ZEVDLL_CMD_GOTO_PRESET, 0);
  zevdll_execute(instance, 5, 1);
  zevdll_handleEvent(instance, "EAST", "press");
  EXPECT_EQ(instance->lastFocus, -7);
  EXPECT_EQ(instance->lastIris, 9);
  EXPECT_EQ(instance->lastPan, 0);
  zevdll_release(instance);
}

} // namespace
