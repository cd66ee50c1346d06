// The eight functions as a host calls them, against the known-answer table.
#include "cases/case_runner.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(DriverApi, KnownAnswerCases) {
  for (const std::string &failure : cases::runDriverCases(cases::linkedApi()))
    ADD_FAILURE() << failure;
}

TEST(DriverApi, Descriptors) {
  for (const std::string &failure : cases::checkDescriptors(cases::linkedApi()))
    ADD_FAILURE() << failure;
}

// Speed requests through zevdll_movePtz: the code in the frame's pan or tilt
// byte, including the ties that go to the higher entry.
TEST(DriverApi, SpeedCodes) {
  struct Row {
    bool pan;
    std::int32_t request;
    int code;
  };
  const Row rows[] = {
      // pan
      {true, 0, 0},
      {true, 5, 0},
      {true, 10, 0},
      {true, 12, 0},
      {true, 13, 1},
      {true, 95, 17},
      {true, 94, 16},
      {true, 150, 18},
      {true, 149, 17},
      {true, 2600, 42},
      {true, 2599, 41},
      {true, 8000, 63},
      {true, 9000, 63},
      {true, -95, 17},
      {true, 21474836, 63},
      {true, 21474837, 63},
      {true, INT_MIN, 63},
      // tilt
      {false, 97, 17},
      {false, 98, 18},
      {false, 125, 19},
      {false, 124, 18},
      {false, 4000, 63},
      {false, 100000, 63},
      {false, -125, 19},
      {false, 750, 31},
      {false, 749, 30},
  };
  for (const Row &row : rows) {
    const char *axis = row.pan ? "pan " : "tilt ";
    cases::Recorder recorder;
    DriverInstance *instance = zevdll_init(&recorder, nullptr, nullptr,
                                           &cases::Recorder::record, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(zevdll_movePtz(instance, row.pan ? row.request : 0,
                             row.pan ? 0 : row.request, 0),
              ZEVDLL_OK)
        << axis << row.request;
    zevdll_release(instance);
    // One row's missing frame must not hide the rows after it.
    if (recorder.calls.size() != 1 || recorder.calls[0].bytes.size() != 8) {
      ADD_FAILURE() << axis << row.request << ": " << recorder.calls.size()
                    << " frames, expected one of 8 bytes";
      continue;
    }
    const auto &frame = recorder.calls[0].bytes;
    EXPECT_EQ(frame[row.pan ? 4 : 5], row.code) << axis << row.request;
  }
}

// Hostile calls that a host can make: nothing crashes, nothing is sent.
TEST(DriverApi, NullArguments) {
  EXPECT_EQ(zevdll_movePtz(nullptr, 100, 100, 1), ZEVDLL_OUT_OF_RANGE);
  EXPECT_EQ(zevdll_execute(nullptr, ZEVDLL_CMD_FOCUS, 1), ZEVDLL_OUT_OF_RANGE);
  zevdll_handleEvent(nullptr, "AUX1", "press");
  zevdll_release(nullptr);

  cases::Recorder recorder;
  DriverInstance *instance = zevdll_init(&recorder, nullptr, nullptr,
                                         &cases::Recorder::record, nullptr);
  zevdll_handleEvent(instance, nullptr, "press");
  zevdll_handleEvent(instance, "AUX1", nullptr);
  zevdll_release(instance);
  EXPECT_TRUE(recorder.calls.empty());

  // Without a callback every command gives its normal result.
  DriverInstance *silent =
      zevdll_init(nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(zevdll_movePtz(silent, 1200, -40, 0), ZEVDLL_OK);
  EXPECT_EQ(zevdll_execute(silent, ZEVDLL_CMD_GOTO_PRESET, 95), ZEVDLL_OK);
  EXPECT_EQ(zevdll_execute(silent, ZEVDLL_CMD_GOTO_PRESET, 0),
            ZEVDLL_OUT_OF_RANGE);
  EXPECT_EQ(zevdll_execute(silent, 7, 0), ZEVDLL_UNRECOGNISED);
  zevdll_handleEvent(silent, "OPEN_MENU", "press");
  zevdll_release(silent);
}

} // namespace
