// The serial port on POSIX systems: termios, non-blocking writes that poll
// with a deadline and the stop signals' self-pipe, one program at a time on
// a port, and the pseudo-terminal pair for running the virtual dome without
// hardware.
#include "serial_port.h"
#include "stop_signal.h"
#include "wakeup_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

struct Baud {
  int rate;
  speed_t code;
};

constexpr Baud kBauds[] = {
    {1200, B1200},   {2400, B2400},     {4800, B4800},
    {9600, B9600},   {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

std::string reason(int error) { return std::strerror(error); }

int fd(std::intptr_t handle) { return static_cast<int>(handle); }

// The rate of a termios speed; 0 for one not in the table.
int rateOf(speed_t code) {
  for (const Baud &b : kBauds)
    if (b.code == code)
      return b.rate;
  return 0;
}

// Raw mode with the line's settings: every byte passes unchanged, nothing
// is echoed or interpreted, and neither hardware nor software flow control
// holds the line. A byte received with a framing or parity error comes
// marked (0xFF 0x00 and the byte; a data byte 0xFF as 0xFF 0xFF), so that a
// reader can count the errors of a line at the wrong rate.
bool configure(int port, const LineSettings &s, std::string &error) {
  speed_t speed = 0;
  bool known = false;
  for (const Baud &b : kBauds)
    if (b.rate == s.baud) {
      speed = b.code;
      known = true;
    }
  if (!known) {
    error = "unsupported baud rate " + std::to_string(s.baud);
    return false;
  }
  termios tio{};
  if (tcgetattr(port, &tio) != 0) {
    error = "not a serial port: " + reason(errno);
    return false;
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  tio.c_cflag |= CREAD | CLOCAL; // receiver on, ignore modem lines
  tio.c_cflag &=
      ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[s.dataBits - 5];
  if (s.parity != 'N') {
    tio.c_cflag |= PARENB;
    if (s.parity == 'O')
      tio.c_cflag |= PARODD;
  }
  tio.c_iflag |= INPCK | PARMRK;
  tio.c_iflag &= ~static_cast<tcflag_t>(IGNPAR);
  if (s.stopBits == 2)
    tio.c_cflag |= CSTOPB;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0; // reads return what is there; poll does the waiting
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(port, TCSANOW, &tio) != 0) {
    error = "cannot configure the line: " + reason(errno);
    return false;
  }
  return true;
}

// Opens without waiting for a carrier, and stays non-blocking: writes and
// reads poll, with their deadlines and the stop signals.
int openLine(const std::string &path, std::string &error) {
  const int port =
      ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port < 0) {
    const int e = errno;
    if (e == EBUSY) { // another program holds it exclusive (TIOCEXCL)
      error.clear();  // the caller says it is in use
      return -1;
    }
    error = "cannot open: " + reason(e);
    if (e == EACCES)
      error +=
          " (is the user in the group that owns the device, e.g. dialout?)";
    return -1;
  }
  return port;
}

// One program at a time on a port. The advisory lock is what this
// project's programs see, root's too; TIOCEXCL keeps other programs (but
// root's) from opening the device meanwhile. Both go with the port.
bool claim(int port) {
  if (flock(port, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    return false;
  ioctl(port, TIOCEXCL);
  return true;
}

using Clock = std::chrono::steady_clock;

// The bytes the device holds for the line; 0 where it cannot tell (a
// pseudo-terminal passes them on at once).
int queued(int port) {
  int bytes = 0;
  return ioctl(port, TIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

// Whether the line moves: a write that took bytes, or a queue that shrank.
// A UART that sends a full buffer takes no new byte for seconds, yet moves.
class StallWatch {
public:
  StallWatch(int port, std::chrono::milliseconds limit)
      : port_(port), limit_(limit), queued_(queued(port)) {}

  void moved() {
    since_ = Clock::now();
    queued_ = queued(port_);
  }

  // Milliseconds left before the line counts as stalled; 0 once it does.
  int left() {
    const int bytes = queued(port_);
    if (bytes < queued_)
      since_ = Clock::now();
    queued_ = bytes;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::now() - since_);
    return static_cast<int>(std::max<long long>((limit_ - spent).count(), 0));
  }

private:
  int port_;
  std::chrono::milliseconds limit_;
  int queued_;
  Clock::time_point since_ = Clock::now();
};

enum class Room { Free, Stopped, Stalled };

// Waits until the device takes bytes again, the line stalls, or (when
// stoppable) a stop signal comes.
Room waitForRoom(int port, bool stoppable, StallWatch &watch) {
  for (;;) {
    if (stoppable && stopSignal() != 0)
      return Room::Stopped;
    const int left = watch.left();
    if (left == 0)
      return Room::Stalled;
    pollfd wait[2] = {{port, POLLOUT, 0},
                      {stoppable ? wakeup::stopFd() : -1, POLLIN, 0}};
    if (::poll(wait, 2, left) > 0 && wait[0].revents != 0)
      return Room::Free; // room, or an error that the write reports
  }
}

// A pseudo-terminal's master side opens like a line, but what is written to
// it goes to the program on the other side, if any: /dev/ptmx makes a new
// pair that nobody reads.
bool notMaster(int port, std::string &error) {
  if (::ptsname(port) == nullptr)
    return true;
  error = "a pseudo-terminal's master side, not a line (give the other "
          "side, such as the path that ptzdome --pty prints)";
  return false;
}

} // namespace

bool SerialPort::open(const std::string &device, const LineSettings &settings,
                      std::string &error) {
  close();
  std::string why;
  const int port = openLine(device, why);
  if (port < 0) {
    error = why.empty() ? inUse(device) : device + ": " + why;
    return false;
  }
  if (!notMaster(port, why)) {
    ::close(port);
    error = device + ": " + why;
    return false;
  }
  if (!claim(port)) {
    ::close(port);
    error = inUse(device);
    return false;
  }
  handle_ = port;
  if (!configure(port, settings, why)) {
    close();
    error = device + ": " + why;
    return false;
  }
  name_ = device;
  stall_ = stallDeadline(settings);
  baud_ = settings.baud;
  mark_ = 0;
  return true;
}

bool SerialPort::openPseudoTerminal(const LineSettings &settings,
                                    std::string &farEnd, std::string &error) {
  close();
  std::string why;
  const int near = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (near < 0 || grantpt(near) != 0 || unlockpt(near) != 0 ||
      fcntl(near, F_SETFL, fcntl(near, F_GETFL) | O_NONBLOCK) != 0) {
    error = "cannot create a pseudo-terminal: " + reason(errno);
    if (near >= 0)
      ::close(near);
    return false;
  }
  const char *path = ptsname(near);
  // Holding the far end open keeps the pair up between the programs that
  // open and close it; its settings are those the line has.
  const int far = path != nullptr ? openLine(path, why) : -1;
  if (far < 0 || !configure(far, settings, why)) {
    error =
        std::string(path != nullptr ? path : "pseudo-terminal") + ": " + why;
    if (far >= 0)
      ::close(far);
    ::close(near);
    return false;
  }
  farEnd = path;
  handle_ = near;
  peer_ = far;
  name_ = farEnd;
  stall_ = stallDeadline(settings);
  baud_ = settings.baud;
  return true;
}

std::size_t SerialPort::received(std::uint8_t *buffer, std::size_t count) {
  if (peer_ >= 0) { // a pseudo-terminal: the rate its far end was set to
    termios tio{};
    if (tcgetattr(fd(peer_), &tio) == 0 && rateOf(cfgetospeed(&tio)) != baud_) {
      lineErrors_ += static_cast<long>(count);
      return 0;
    }
    return count;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = buffer[i];
    if (mark_ == 0 && byte == 0xFF) {
      mark_ = 1;
    } else if (mark_ == 1 && byte == 0x00) {
      mark_ = 2;
    } else if (mark_ == 2) { // the byte that came with an error
      mark_ = 0;
      ++lineErrors_;
    } else {
      mark_ = 0; // 0xFF 0xFF is a data byte 0xFF
      buffer[kept++] = byte;
    }
  }
  return kept;
}

bool SerialPort::writeAll(const std::uint8_t *bytes, std::size_t count,
                          std::string &error) {
  if (!isOpen()) {
    error = name_ + ": the line is closed";
    return false;
  }
  const int port = fd(handle_);
  // A stop signal cuts short a write that the line holds back; once one
  // came, the writes are the stops, which get their whole deadline.
  const bool stoppable = stopSignal() == 0;
  StallWatch watch(port, stall_);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(port, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      watch.moved();
      continue;
    }
    const int e = n < 0 ? errno : EIO;
    if (e == EINTR)
      continue;
    if (e != EAGAIN) {
      error = name_ + ": write failed: " + reason(e);
      return false;
    }
    const Room room = waitForRoom(port, stoppable, watch);
    if (room == Room::Stalled) {
      error = stalled();
      return false;
    }
    if (room == Room::Stopped) {
      // What waits in the device would delay the stops behind it.
      tcflush(port, TCOFLUSH);
      error = name_ + ": a stop signal cut the write short";
      return false;
    }
  }
  return true;
}

long SerialPort::read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
                      std::string &error) {
  if (!isOpen()) {
    error = name_ + ": the line is closed";
    return -1;
  }
  if (stopSignal() != 0 || suspendRequested())
    return 0;
  pollfd wait[3] = {{fd(handle_), POLLIN, 0},
                    {wakeup::stopFd(), POLLIN, 0},
                    {wakeup::suspendFd(), POLLIN, 0}};
  const int ready = ::poll(wait, 3, timeoutMs);
  if (ready < 0 && errno == EINTR)
    return 0;
  if (ready < 0) {
    error = name_ + ": " + reason(errno);
    return -1;
  }
  if (wait[0].revents == 0)
    return 0;
  const ssize_t n = ::read(fd(handle_), buffer, size);
  if (n > 0)
    return static_cast<long>(received(buffer, static_cast<std::size_t>(n)));
  if (n < 0 && (errno == EINTR || errno == EAGAIN))
    return 0;
  error = name_ + ": " +
          (n < 0 ? "read failed: " + reason(errno)
                 : std::string("the line hung up"));
  return -1;
}

bool SerialPort::drain(std::string &error) {
  if (!isOpen())
    return true;
  const int port = fd(handle_);
  // tcdrain would wait without limit on a stalled line: first the device's
  // queue empties while the line moves, then tcdrain waits for its last
  // bytes. What a stalled line holds is dropped, so that closing it does not
  // wait for it either.
  StallWatch watch(port, stall_);
  const int look = static_cast<int>(std::max<long long>(stall_.count() / 4, 1));
  while (queued(port) > 0) {
    const int left = watch.left();
    if (left == 0) {
      tcflush(port, TCOFLUSH);
      error = stalled();
      return false;
    }
    ::poll(nullptr, 0, std::min(left, look));
  }
  while (tcdrain(port) != 0) {
    if (errno != EINTR) {
      error = name_ + ": cannot drain the line: " + reason(errno);
      return false;
    }
  }
  return true;
}

void SerialPort::close() {
  if (peer_ >= 0)
    ::close(fd(peer_));
  if (handle_ >= 0) {
    // Exclusive is the device's mode, not the descriptor's: a device that
    // stays open elsewhere (a pseudo-terminal's far end) would keep it.
    // Given up first, before the guardian is waited for, so that a program
    // ending meanwhile leaves the port free all the same.
    ioctl(fd(handle_), TIOCNXCL);
    guard_.release();
    ::close(fd(handle_));
  }
  guard_.release();
  peer_ = -1;
  handle_ = -1;
}

} // namespace platform
