// Instances share nothing but constant data: many threads, each driving its
// own instance, get exactly the frames a lone run gives, while other threads
// read the descriptors. Run under ThreadSanitizer this also proves the
// absence of data races.
#include "cases/case_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDrivers = 12;
constexpr int kReaders = 4;
constexpr int kRounds = 200;

std::string addressSettings(int configured) {
  return "<parameter name='address'>" + std::to_string(configured) +
         "</parameter>";
}

// One round of every kind of command, extremes included.
void driveOneRound(DriverInstance *instance, int round) {
  zevdll_movePtz(instance, 1200 + round, -40 - round, round % 3 - 1);
  zevdll_movePtz(instance, INT32_MIN, INT32_MAX, 0);
  zevdll_execute(instance, ZEVDLL_CMD_FOCUS, round - kRounds / 2);
  zevdll_execute(instance, ZEVDLL_CMD_GOTO_PRESET, round % 300);
  zevdll_handleEvent(instance, round % 2 != 0 ? "AUX3" : "NORTH", "press");
  zevdll_handleEvent(instance, "AUX3", "release");
}

// What one instance at this address sends for every round; nothing when
// it cannot be made.
cases::Recorder drive(int configured, const std::atomic<bool> *start) {
  cases::Recorder recorder;
  const std::string settings = addressSettings(configured);
  DriverInstance *instance = zevdll_init(&recorder, nullptr, settings.c_str(),
                                         &cases::Recorder::record, nullptr);
  if (instance == nullptr)
    return recorder;
  while (start != nullptr && !start->load(std::memory_order_acquire))
    std::this_thread::yield();
  for (int round = 0; round < kRounds; ++round)
    driveOneRound(instance, round);
  zevdll_release(instance);
  return recorder;
}

// Frames were sent, each of 8 bytes and at the given wire address.
bool everyFrameAt(const cases::Recorder &recorder, int wireAddress) {
  for (const cases::Recorder::Sent &sent : recorder.calls)
    if (sent.bytes.size() != 8 || sent.bytes[1] != wireAddress)
      return false;
  return !recorder.calls.empty();
}

TEST(Concurrency, InstancesOnManyThreadsStayApart) {
  // Lone runs first, one address per driver thread.
  std::vector<cases::Recorder> expected;
  expected.reserve(kDrivers);
  for (int i = 0; i < kDrivers; ++i)
    expected.push_back(drive(i + 1, nullptr));

  const std::string capabilities = zevdll_getCapabilities(nullptr);
  std::atomic<bool> start{false};
  std::atomic<int> driversLeft{kDrivers};
  std::atomic<int> badReads{0};
  std::vector<std::string> got(kDrivers);
  std::vector<std::thread> threads;
  threads.reserve(kDrivers + kReaders);
  for (int i = 0; i < kDrivers; ++i)
    threads.emplace_back([&, i] {
      got[static_cast<std::size_t>(i)] = drive(i + 1, &start).frames();
      driversLeft.fetch_sub(1, std::memory_order_release);
    });
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&] {
      while (!start.load(std::memory_order_acquire))
        std::this_thread::yield();
      // At least one read each, then until the last driver is done.
      do {
        const char *const *models = zevdll_getModelList(nullptr);
        if (std::string(models[0]) != cases::kModelName ||
            models[1] != nullptr ||
            capabilities != zevdll_getCapabilities(cases::kModelName) ||
            zevdll_getIcon(nullptr, 1, nullptr) != nullptr)
          badReads.fetch_add(1);
      } while (driversLeft.load(std::memory_order_acquire) > 0);
    });
  start.store(true, std::memory_order_release);
  for (std::thread &t : threads)
    t.join();

  EXPECT_EQ(badReads.load(), 0) << "a descriptor read differed";
  for (int i = 0; i < kDrivers; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::string frames = expected[at].frames();
    EXPECT_TRUE(everyFrameAt(expected[at], i)) << frames.substr(0, 80);
    EXPECT_EQ(got[at], frames) << "driver thread " << i;
  }
}

} // namespace
