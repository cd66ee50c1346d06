// The line over the network against a real serial device server: ser2net
// with a pseudo-terminal behind it, whose near end stands for the RS-485
// bus. Bytes arrive exactly, RFC 2217 sets the port up, frames leave no
// faster than the line sends them, and a stopped server is noticed.
#include "network_line.h"

#include "read_hex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using platform::LineSettings;
using platform::NetworkLine;

// Frames as the driver puts them on the wire; some carry the byte FF that
// telnet escapes, one a CR NUL that a telnet text mode would change.
constexpr const char *kFrames[] = {
    "A0 00 00 00 00 00 AF 0F", // address 1, stop
    "A0 FF 00 00 00 00 AF F0", // address 256, stop
    "A0 F0 00 00 00 00 AF FF", // address 241, stop: checksum FF
    "A0 FF 00 07 00 FF AF 08", // address 256, go to preset 255
    "A0 0D 00 00 00 00 AF 02", // address 14, stop
};

struct Heard {
  std::vector<std::uint8_t> bytes;
  std::vector<Clock::time_point> at; // when each byte was read
};

// A pseudo-terminal pair: ser2net opens the far end by its path, the test
// reads and writes the near end, as a dome on the bus would.
struct Pty {
  int master = -1;
  int slave = -1; // held open, so that the pair stays up between users
  std::string path;

  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      return false;
    path = ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    return slave >= 0;
  }

  ~Pty() {
    if (slave >= 0)
      ::close(slave);
    if (master >= 0)
      ::close(master);
  }

  // Reads until count bytes came or timeoutMs passed.
  Heard hear(std::size_t count, int timeoutMs) const {
    Heard heard;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (heard.bytes.size() < count && Clock::now() < deadline) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0)
        continue;
      std::uint8_t buffer[256];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0)
        break;
      const Clock::time_point now = Clock::now();
      for (ssize_t i = 0; i < n; ++i) {
        heard.bytes.push_back(buffer[i]);
        heard.at.push_back(now);
      }
    }
    return heard;
  }

  bool say(const std::vector<std::uint8_t> &bytes) const {
    return ::write(master, bytes.data(), bytes.size()) ==
           static_cast<ssize_t>(bytes.size());
  }
};

// The ways in, as ser2net.yaml.in lists them.
enum Way { kRfc2217, kRfc2217V6, kTcp, kShared, kProbe, kWays };

class Ser2netTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (Pty &pty : ptys_)
      ASSERT_TRUE(pty.open()) << "cannot make a pseudo-terminal";
    char dir[] = "/tmp/psp-ser2net-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    choosePorts();
    writeConfig();
    ASSERT_NO_FATAL_FAILURE(start());
  }

  void TearDown() override {
    stop();
    ::unlink((dir_ + "/ser2net.yaml").c_str());
    ::unlink((dir_ + "/ser2net.log").c_str());
    ::rmdir(dir_.c_str());
  }

  // Free ports, all held at once so that they differ.
  void choosePorts() {
    platform::TcpListener holders[kWays];
    for (int way = 0; way < kWays; ++way) {
      std::string error;
      ASSERT_TRUE(holders[way].listen(way == kRfc2217V6 ? "::1" : "127.0.0.1",
                                      0, error))
          << error;
      ports_[way] = holders[way].port();
    }
  }

  void writeConfig() {
    std::ifstream in(PSP_SER2NET_CONFIG);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::pair<std::string, std::string> names[] = {
        {"@RFC2217_PTY@", ptys_[kRfc2217].path},
        {"@RFC2217_V6_PTY@", ptys_[kRfc2217V6].path},
        {"@TCP_PTY@", ptys_[kTcp].path},
        {"@RFC2217_PORT@", std::to_string(ports_[kRfc2217])},
        {"@RFC2217_V6_PORT@", std::to_string(ports_[kRfc2217V6])},
        {"@TCP_PORT@", std::to_string(ports_[kTcp])},
        {"@SHARED_PORT@", std::to_string(ports_[kShared])},
        {"@PROBE_PORT@", std::to_string(ports_[kProbe])},
    };
    for (const auto &[name, value] : names)
      for (std::size_t at; (at = config.find(name)) != std::string::npos;)
        config.replace(at, name.size(), value);
    std::ofstream(dir_ + "/ser2net.yaml") << config;
  }

  std::string log() const {
    std::ifstream in(dir_ + "/ser2net.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Starts ser2net in the foreground and waits until its echo port
  // answers.
  void start() {
    const std::string config = dir_ + "/ser2net.yaml";
    const std::string logFile = dir_ + "/ser2net.log";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    const char *argv[] = {"ser2net", "-n", "-d", "-c", config.c_str(), nullptr};
    const int failed = posix_spawn(&pid_, PSP_SER2NET, &files, nullptr,
                                   const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(failed, 0) << "cannot start " << PSP_SER2NET;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (!echoes()) {
      int status = 0;
      ASSERT_NE(waitpid(pid_, &status, WNOHANG), pid_)
          << "ser2net ended: " << log();
      ASSERT_LT(Clock::now(), deadline) << "ser2net is not up: " << log();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool echoes() const {
    platform::TcpStream probe;
    std::string error;
    const std::uint8_t ping[] = {'u', 'p'};
    std::uint8_t pong[2] = {};
    return probe.connect("127.0.0.1", ports_[kProbe], 500, error) &&
           probe.writeAll(ping, 2, 500, error) &&
           probe.read(pong, 2, 1000, error) > 0 && pong[0] == 'u';
  }

  // Stops ser2net by its PID and waits until it has ended.
  void stop() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline)
        kill(pid_, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

  std::string url(Way way) const {
    const std::string port = std::to_string(ports_[way]);
    if (way == kTcp)
      return "tcp://127.0.0.1:" + port;
    return way == kRfc2217V6 ? "rfc2217://[::1]:" + port
                             : "rfc2217://127.0.0.1:" + port;
  }

  // The port behind a way in.
  const Pty &pty(Way way) const { return ptys_[way == kShared ? kTcp : way]; }

  Pty ptys_[kTcp + 1];
  int ports_[kWays] = {};
  std::string dir_;
  pid_t pid_ = -1;
};

constexpr LineSettings k4800_8N1{4800, 8, 'N', 1};

bool writeHex(NetworkLine &line, const std::string &hex, std::string &error) {
  const std::vector<std::uint8_t> bytes = hexBytes(hex);
  return line.writeAll(bytes.data(), bytes.size(), error);
}

TEST_F(Ser2netTest, BytesArriveExactlyBothWays) {
  std::string frames;
  for (const char *frame : kFrames)
    frames += frames.empty() ? frame : std::string(" ") + frame;
  const std::string answer = "A0 FF 00 07 00 FF AF 08";
  for (const Way way : {kTcp, kRfc2217, kRfc2217V6}) {
    SCOPED_TRACE(url(way));
    NetworkLine line;
    std::string error;
    ASSERT_TRUE(line.open(url(way), k4800_8N1, error)) << error;
    for (const char *frame : kFrames)
      ASSERT_TRUE(writeHex(line, frame, error)) << error;
    EXPECT_EQ(hexText(pty(way).hear(hexBytes(frames).size(), 3000).bytes),
              frames);
    ASSERT_TRUE(pty(way).say(hexBytes(answer)));
    EXPECT_EQ(readHex(line, 8), answer);
  }
}

struct PortSetUp {
  Way way;
  LineSettings settings;
  speed_t speed;
  bool odd;
  bool twoStopBits;
};

// ser2net opens each port at 9600n81 (ser2net.yaml.in); a raw stream
// cannot change that, RFC 2217 can. A pseudo-terminal keeps 8 data bits
// and its parity bit off whatever it is asked (Linux), so those two
// requests show in their bytes on the wire and in the server's
// acknowledgements, which open() waits for; the odd-parity flag stays.
const PortSetUp kSetUps[] = {
    {kRfc2217, {4800, 8, 'N', 1}, B4800, false, false},
    {kRfc2217, {19200, 7, 'E', 2}, B19200, false, true},
    {kRfc2217, {2400, 8, 'O', 1}, B2400, true, false},
    {kRfc2217V6, {4800, 8, 'N', 1}, B4800, false, false},
    {kTcp, {4800, 8, 'N', 1}, B9600, false, false},
};

TEST_F(Ser2netTest, Rfc2217SetsThePortBehindTheServerUp) {
  for (const PortSetUp &row : kSetUps) {
    SCOPED_TRACE(url(row.way) + " " +
                 platform::describeLineSettings(row.settings));
    NetworkLine line;
    std::string error;
    ASSERT_TRUE(line.open(url(row.way), row.settings, error)) << error;
    // A frame that came through shows that ser2net has the port open.
    ASSERT_TRUE(writeHex(line, kFrames[0], error)) << error;
    ASSERT_EQ(pty(row.way).hear(8, 3000).bytes.size(), 8U);
    termios tio{};
    ASSERT_EQ(tcgetattr(pty(row.way).slave, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), row.speed);
    EXPECT_EQ(cfgetispeed(&tio), row.speed);
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, row.odd);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, row.twoStopBits);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0U);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0U);
  }
}

struct Pace {
  LineSettings settings;
  std::chrono::microseconds frameTime; // a little under 8 bytes' time
};

constexpr Pace kPaces[] = {
    {{4800, 8, 'N', 1}, std::chrono::microseconds(16600)}, // 80 bits
    {{9600, 8, 'E', 2}, std::chrono::microseconds(9900)},  // 96 bits
};

// The far port cannot send faster than its baud rate: frame k cannot
// arrive before k frame times after the first write began, and a drain
// returns only once all of them had their time.
TEST_F(Ser2netTest, FramesLeaveNoFasterThanTheLineSends) {
  constexpr std::size_t kCount = 8;
  for (const Pace &row : kPaces) {
    SCOPED_TRACE(platform::describeLineSettings(row.settings));
    NetworkLine line;
    std::string error;
    ASSERT_TRUE(line.open(url(kRfc2217), row.settings, error)) << error;
    Clock::time_point began;
    Clock::time_point drained;
    bool written = true;
    std::thread writer([&] {
      began = Clock::now();
      for (std::size_t k = 0; k < kCount; ++k)
        written = written && writeHex(line, kFrames[1], error);
      written = written && line.drain(error);
      drained = Clock::now();
    });
    const Heard heard = pty(kRfc2217).hear(8 * kCount, 5000);
    writer.join();
    ASSERT_TRUE(written) << error;
    ASSERT_EQ(heard.bytes.size(), 8 * kCount);
    for (std::size_t k = 0; k < kCount; ++k)
      EXPECT_GE(heard.at[8 * k] - began, row.frameTime * static_cast<int>(k))
          << "frame " << k;
    EXPECT_GE(drained - began, row.frameTime * static_cast<int>(kCount));
  }
}

TEST_F(Ser2netTest, AStoppedServerFailsTheNextWrite) {
  for (const Way way : {kTcp, kRfc2217}) {
    SCOPED_TRACE(url(way));
    if (pid_ < 0) {
      ASSERT_NO_FATAL_FAILURE(start());
    }
    NetworkLine line;
    std::string error;
    ASSERT_TRUE(line.open(url(way), k4800_8N1, error)) << error;
    ASSERT_TRUE(writeHex(line, kFrames[0], error)) << error;
    ASSERT_EQ(pty(way).hear(8, 3000).bytes.size(), 8U);
    stop();
    EXPECT_FALSE(writeHex(line, kFrames[1], error));
    EXPECT_EQ(error, url(way) + ": the connection was dropped");
  }
}

// A device that another connection holds: ser2net says so and hangs up,
// and the line passes its words on when they arrive before the hang-up
// does (a reset that overtakes them takes them with it).
TEST_F(Ser2netTest, ABusyDeviceIsRefusedInTheServersWords) {
  NetworkLine holder;
  std::string error;
  ASSERT_TRUE(holder.open(url(kTcp), k4800_8N1, error)) << error;
  ASSERT_TRUE(writeHex(holder, kFrames[0], error)) << error;
  ASSERT_EQ(pty(kTcp).hear(8, 3000).bytes.size(), 8U);
  NetworkLine second;
  EXPECT_FALSE(second.open(url(kShared), k4800_8N1, error));
  const std::string dropped = url(kShared) + ": the connection was dropped";
  const std::string said =
      " (the device server said \"Port's device already in use\")";
  EXPECT_TRUE(error == dropped || error == dropped + said) << error;
}

} // namespace
