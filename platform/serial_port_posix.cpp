// The serial port on POSIX systems: termios, poll, and the pseudo-terminal
// pair for running the virtual dome without hardware.
#include "serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

// Raw mode with the line's settings: every byte passes unchanged, nothing
// is echoed or interpreted, and neither hardware nor software flow control
// holds the line.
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
    tio.c_iflag |= INPCK;
  }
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

// Opens without waiting for a carrier, then makes writes block as usual.
int openLine(const std::string &path, std::string &error) {
  const int port =
      ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (port < 0) {
    const int e = errno;
    error = "cannot open: " + reason(e);
    if (e == EACCES)
      error +=
          " (is the user in the group that owns the device, e.g. dialout?)";
    return -1;
  }
  const int flags = fcntl(port, F_GETFL);
  if (flags < 0 || fcntl(port, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = "cannot configure the line: " + reason(errno);
    ::close(port);
    return -1;
  }
  return port;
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

SerialPort::~SerialPort() {
  std::string ignored;
  if (isOpen())
    drain(ignored);
  close();
}

bool SerialPort::open(const std::string &device, const LineSettings &settings,
                      std::string &error) {
  close();
  std::string why;
  const int port = openLine(device, why);
  if (port < 0 || !notMaster(port, why) || !configure(port, settings, why)) {
    if (port >= 0)
      ::close(port);
    error = device + ": " + why;
    return false;
  }
  handle_ = port;
  name_ = device;
  return true;
}

bool SerialPort::openPseudoTerminal(const LineSettings &settings,
                                    std::string &farEnd, std::string &error) {
  close();
  std::string why;
  const int near = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (near < 0 || grantpt(near) != 0 || unlockpt(near) != 0) {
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
  return true;
}

bool SerialPort::writeAll(const std::uint8_t *bytes, std::size_t count,
                          std::string &error) {
  if (!isOpen()) {
    error = name_ + ": the line is closed";
    return false;
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd(handle_), bytes + done, count - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN) { // the device's buffer is full
      pollfd p{fd(handle_), POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) {
      error = name_ + ": write failed: " + reason(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

long SerialPort::read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
                      std::string &error) {
  if (!isOpen()) {
    error = name_ + ": the line is closed";
    return -1;
  }
  pollfd p{fd(handle_), POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0 && errno == EINTR)
    return 0;
  if (ready < 0) {
    error = name_ + ": " + reason(errno);
    return -1;
  }
  if (ready == 0)
    return 0;
  const ssize_t n = ::read(fd(handle_), buffer, size);
  if (n > 0)
    return static_cast<long>(n);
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
  while (tcdrain(fd(handle_)) != 0) {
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
  if (handle_ >= 0)
    ::close(fd(handle_));
  peer_ = -1;
  handle_ = -1;
}

} // namespace platform
