// One instance as its host sees it: what zevdll_init was given shows in the
// callback's context and the frames' address, and each command's frames
// depend on its own arguments only, whatever came before on the instance.
#include "cases/case_runner.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using cases::Recorder;

TEST(Instance, CallbackGetsItsContextAndNeverAHostValue) {
  Recorder recorder;
  Recorder hostA; // had the driver passed either back, frames would land here
  Recorder hostB;
  DriverInstance *instance =
      zevdll_init(&recorder, &hostA, nullptr, &Recorder::record, &hostB);
  ASSERT_NE(instance, nullptr);
  zevdll_movePtz(instance, 1, 1, 1);
  zevdll_execute(instance, ZEVDLL_CMD_FOCUS, 1);
  zevdll_handleEvent(instance, "NORTH", "press");
  zevdll_release(instance);
  EXPECT_EQ(recorder.calls.size(), 4u) << recorder.frames();
  EXPECT_TRUE(hostA.calls.empty()) << hostA.frames();
  EXPECT_TRUE(hostB.calls.empty()) << hostB.frames();
}

// The configured address minus one, its low 8 bits on the wire; the
// subtraction wraps even from the lowest 32-bit value.
TEST(Instance, AddressOfTheSettingsInEveryFrame) {
  struct Row {
    const char *configured;
    unsigned wire;
  };
  const Row rows[] = {{"0", 0xFF}, {"-2147483648", 0xFF}, {"2", 0x01}};
  for (const Row &row : rows) {
    const std::string settings = std::string("<parameter name='address'>") +
                                 row.configured + "</parameter>";
    Recorder recorder;
    DriverInstance *instance = zevdll_init(&recorder, nullptr, settings.c_str(),
                                           &Recorder::record, nullptr);
    ASSERT_NE(instance, nullptr);
    zevdll_movePtz(instance, 1200, -40, 0);
    zevdll_execute(instance, ZEVDLL_CMD_IRIS, 1);
    zevdll_execute(instance, ZEVDLL_CMD_SET_PRESET, 3);
    zevdll_handleEvent(instance, "AUX2", "press");
    zevdll_handleEvent(instance, "WEST", "press");
    zevdll_release(instance);
    bool everyFrame = recorder.calls.size() == 6;
    for (const Recorder::Sent &sent : recorder.calls)
      everyFrame =
          everyFrame && sent.bytes.size() == 8 && sent.bytes[1] == row.wire;
    EXPECT_TRUE(everyFrame)
        << "address " << row.configured << ": " << recorder.frames();
  }
}

// Calls in turn on one instance, each with the frames it alone gives:
// extremes, rejected commands and keypad steps leave nothing behind.
TEST(Instance, CommandsInSequence) {
  using cases::event;
  using cases::exec;
  using cases::move;
  const cases::DriverCase steps[] = {
      move("pan, tilt and zoom together", 1200, -40, -3,
           "A0 00 00 52 1C 06 AF 47"),
      move("beyond the tables: code 63 each way", INT32_MIN, INT32_MAX, 0,
           "A0 00 00 0C 3F 3F AF 03"),
      move("all-stop after the extremes", 0, 0, 0, cases::kStop),
      exec("focus far", ZEVDLL_CMD_FOCUS, -7, 0, "A0 00 01 00 00 00 AF 0E"),
      exec("iris close", ZEVDLL_CMD_IRIS, 9, 0, "A0 00 08 00 00 00 AF 07"),
      exec("preset 0 rejected", ZEVDLL_CMD_GOTO_PRESET, 0, -2, ""),
      exec("command 5 unknown", 5, 1, -1, ""),
      event("east step", "EAST", "press",
            "A0 00 00 02 01 00 AF 0C | A0 00 00 00 00 00 AF 0F"),
      exec("focus stop after the rest", ZEVDLL_CMD_FOCUS, 0, 0, cases::kStop),
      move("pan alone after the rest", 95, 0, 0, "A0 00 00 02 11 00 AF 1C"),
  };
  const cases::DriverApi api = cases::linkedApi();
  Recorder recorder;
  DriverInstance *instance = api.init(&recorder, nullptr, cases::kAddress1,
                                      &Recorder::record, nullptr);
  ASSERT_NE(instance, nullptr);
  for (const cases::DriverCase &step : steps) {
    recorder.calls.clear();
    const std::string problems =
        cases::mismatch(step, cases::callOf(api, instance, step), recorder);
    if (!problems.empty())
      ADD_FAILURE() << cases::describe(step) << ":" << problems;
  }
  api.release(instance);
}

} // namespace
