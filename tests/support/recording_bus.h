// A bus in memory for the console's lines: every frame the line's thread
// writes, in hex as on the wire and with the time it was written. It can
// be pulled (every write fails from then on) and held (writes wait until
// it is let go), as a real line stalls.
#ifndef PSP_TESTS_RECORDING_BUS_H
#define PSP_TESTS_RECORDING_BUS_H

#include "frame_sink.h"
#include "frame_vocabulary.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class RecordingBus {
public:
  using Clock = std::chrono::steady_clock;

  bool send(const std::uint8_t *bytes, std::size_t count, std::string &error) {
    std::unique_lock<std::mutex> lock(mutex_);
    letGo_.wait(lock, [this] { return !held_; });
    if (pulled_) {
      error = "the bus was pulled";
      return false;
    }
    frames_.push_back(hostcore::hexOf(bytes, count));
    times_.push_back(Clock::now());
    return true;
  }

  void pull() {
    std::lock_guard<std::mutex> lock(mutex_);
    pulled_ = true;
  }
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void letGo() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    letGo_.notify_all();
  }
  std::vector<std::string> frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  std::vector<Clock::time_point> times() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable letGo_;
  bool pulled_ = false;
  bool held_ = false;
  std::vector<std::string> frames_;
  std::vector<Clock::time_point> times_;
};

// The line's end of a bus; the bus outlives a line thread given up.
class RecordingSink final : public hostcore::FrameSink {
public:
  explicit RecordingSink(std::shared_ptr<RecordingBus> bus)
      : bus_(std::move(bus)) {}
  bool send(const std::uint8_t *bytes, std::size_t count,
            std::string &error) override {
    return bus_->send(bytes, count, error);
  }

private:
  std::shared_ptr<RecordingBus> bus_;
};

} // namespace testsupport

#endif
