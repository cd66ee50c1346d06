// Instances share nothing but constant data: many threads, each driving its
// own instance, get exactly the frames a lone run gives, while other threads
// read the descriptors. Run under ThreadSanitizer this also proves the
// absence of data races.
#include "cases/case_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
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

// The frames one instance at this address sends for every round.
std::string drive(int configured, const std::atomic<bool> *start) {
  cases::Recorder recorder;
  const std::string settings = addressSettings(configured);
  DriverInstance *instance = zevdll_init(&recorder, nullptr, settings.c_str(),
                                         &cases::Recorder::record, nullptr);
  if (instance == nullptr)
    return "zevdll_init returned null";
  while (start != nullptr && !start->load(std::memory_order_acquire))
    std::this_thread::yield();
  for (int round = 0; round < kRounds; ++round)
    driveOneRound(instance, round);
  zevdll_release(instance);
  return recorder.frames();
}

// Every frame of "A0 aa ... | A0 aa ..." carries the given wire address.
bool everyFrameAt(const std::string &frames, int wireAddress) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "A0 %02X ", wireAddress);
  std::size_t count = 0;
  for (std::size_t at = 0; at < frames.size(); at += 26, ++count)
    if (frames.compare(at, 6, prefix) != 0)
      return false;
  return count > 0 && frames.size() == count * 26 - 3;
}

TEST(Concurrency, InstancesOnManyThreadsStayApart) {
  // Lone runs first, one address per driver thread.
  std::vector<std::string> expected;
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
      got[static_cast<std::size_t>(i)] = drive(i + 1, &start);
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
    EXPECT_TRUE(everyFrameAt(expected[at], i)) << expected[at].substr(0, 80);
    EXPECT_EQ(got[at], expected[at]) << "driver thread " << i;
  }
}

} // namespace
