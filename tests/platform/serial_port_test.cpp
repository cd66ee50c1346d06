// The serial port over real pseudo-terminals: a write that the line holds
// back fails as stalled after the deadline of the line's settings, a stop
// signal cuts it short sooner, a read ends on a pending stop signal, and a
// port is used by one program at a time.
#include "serial_port.h"
#include "stop_signal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::LineSettings;
using platform::SerialPort;

LineSettings line(const char *text) {
  LineSettings settings;
  std::string error;
  EXPECT_TRUE(platform::parseLineSettings(text, settings, error)) << error;
  return settings;
}

// A pseudo-terminal whose near end the test holds and never reads: a port
// opened on its far end fills it, then the line holds every write back.
// After a generous bound the near end goes away, so that a write that
// would block for ever fails instead and the test reports it.
class UnreadLine {
public:
  UnreadLine() : near_(posix_openpt(O_RDWR | O_NOCTTY)) {
    if (near_ >= 0 && grantpt(near_) == 0 && unlockpt(near_) == 0)
      path_ = ptsname(near_);
    bound_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, std::chrono::seconds(30),
                          [this] { return finished_; }))
        hangUp();
    });
  }
  UnreadLine(const UnreadLine &) = delete;
  UnreadLine &operator=(const UnreadLine &) = delete;
  ~UnreadLine() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    bound_.join();
    hangUp();
  }

  const std::string &path() const { return path_; }

  // Waits (within the bound) until the first bytes have come.
  bool someArrived() const {
    pollfd ready{near_, POLLIN, 0};
    return ::poll(&ready, 1, 30000) == 1;
  }

private:
  void hangUp() {
    if (near_ >= 0)
      ::close(near_);
    near_ = -1;
  }

  int near_;
  std::string path_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread bound_;
};

// Far more than a pseudo-terminal's buffers hold.
std::vector<std::uint8_t> flood() {
  std::vector<std::uint8_t> bytes(1 << 20, 0xA0);
  return bytes;
}

TEST(SerialPort, AWriteThatTheLineHoldsBackFailsAsStalled) {
  // Four frame times of the settings, and at least 0.2 s.
  struct Case {
    const char *settings;
    const char *deadline;
  } const cases[] = {
      {"4800,8N1", "0.2"},  // 4 x 16.7 ms, below the floor
      {"1200,8N1", "0.27"}, // 4 x 80 bits at 1200 baud
      {"1200,8E2", "0.32"}, // 4 x 96 bits: parity and a second stop bit
  };
  for (const Case &c : cases) {
    UnreadLine far;
    ASSERT_FALSE(far.path().empty());
    SerialPort port;
    std::string error;
    ASSERT_TRUE(port.open(far.path(), line(c.settings), error)) << error;
    const std::vector<std::uint8_t> bytes = flood();
    EXPECT_FALSE(port.writeAll(bytes.data(), bytes.size(), error));
    EXPECT_EQ(error, far.path() +
                         ": the line stalled: nothing was written "
                         "for " +
                         c.deadline + " s")
        << c.settings;
  }
}

TEST(SerialPort, AStopSignalCutsAWriteThatTheLineHoldsBackShort) {
  platform::watchStopSignals();
  UnreadLine far;
  ASSERT_FALSE(far.path().empty());
  SerialPort port;
  std::string error;
  // The longest deadline: the write cannot end by itself sooner than
  // 0.32 s after the buffers are full.
  ASSERT_TRUE(port.open(far.path(), line("1200,8E2"), error)) << error;
  const std::vector<std::uint8_t> bytes = flood();
  bool written = true;
  std::thread writer(
      [&] { written = port.writeAll(bytes.data(), bytes.size(), error); });
  // Bytes on the line: the write is under way. The signal goes to this
  // thread; the handler's self-pipe wakes the writer's wait.
  const bool started = far.someArrived();
  std::raise(SIGUSR1);
  writer.join();
  ASSERT_TRUE(started);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, far.path() + ": a stop signal cut the write short");
  EXPECT_EQ(platform::stopSignal(), SIGUSR1);
}

TEST(SerialPort, AReadWithoutLimitEndsOnAPendingStopSignal) {
  platform::watchStopSignals();
  SerialPort port;
  std::string farEnd;
  std::string error;
  ASSERT_TRUE(port.openPseudoTerminal(line("4800,8N1"), farEnd, error))
      << error;
  // Before the read, as when the signal comes just before the wait.
  std::raise(SIGTERM);
  std::uint8_t buffer[8];
  EXPECT_EQ(port.read(buffer, sizeof buffer, -1, error), 0);
  EXPECT_EQ(platform::stopSignal(), SIGTERM);
}

// Whether a program other than root's could open the device now.
bool exclusive(const std::string &path) {
  const int probe = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  int on = 0;
  const bool known = probe >= 0 && ioctl(probe, TIOCGEXCL, &on) == 0;
  if (probe >= 0)
    ::close(probe);
  return known && on != 0;
}

TEST(SerialPort, APortInUseIsRefusedUntilItsHolderClosesIt) {
  // The dome's end holds the pseudo-terminal up, unclaimed, as ptzdome
  // --pty does.
  SerialPort dome;
  std::string path;
  std::string error;
  ASSERT_TRUE(dome.openPseudoTerminal(line("4800,8N1"), path, error)) << error;
  {
    SerialPort first;
    ASSERT_TRUE(first.open(path, line("4800,8N1"), error)) << error;
    EXPECT_TRUE(exclusive(path));
    SerialPort second;
    EXPECT_FALSE(second.open(path, line("4800,8N1"), error));
    EXPECT_EQ(error, path + " is in use by another program");
    EXPECT_FALSE(second.isOpen());
  }
  // Closed, the port is free again, and not left exclusive for the next.
  EXPECT_FALSE(exclusive(path));
  SerialPort next;
  EXPECT_TRUE(next.open(path, line("4800,8N1"), error)) << error;
}

} // namespace
