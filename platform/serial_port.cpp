// Line settings as the capabilities document writes them, the line's
// times, and what every backend says of a stalled line or a port in use.
#include "serial_port.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace platform {

bool parseLineSettings(const std::string &text, LineSettings &out,
                       std::string &error) {
  const auto fail = [&](const std::string &why) {
    error = "line settings '" + text + "': " + why;
    return false;
  };
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0 || comma > 7)
    return fail("expected BAUD,DPS such as 4800,8N1");
  long baud = 0;
  for (std::size_t i = 0; i < comma; ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0)
      return fail("the baud rate is not a number");
    baud = baud * 10 + (text[i] - '0');
  }
  const std::string frame = text.substr(comma + 1);
  if (frame.size() != 3)
    return fail("expected data bits, parity and stop bits such as 8N1");
  const char data = frame[0];
  const char parity =
      static_cast<char>(std::toupper(static_cast<unsigned char>(frame[1])));
  const char stop = frame[2];
  if (data < '5' || data > '8')
    return fail("data bits must be 5 to 8");
  if (parity != 'N' && parity != 'E' && parity != 'O')
    return fail("parity must be N, E or O");
  if (stop != '1' && stop != '2')
    return fail("stop bits must be 1 or 2");
  out.baud = static_cast<int>(baud);
  out.dataBits = data - '0';
  out.parity = parity;
  out.stopBits = stop - '0';
  return true;
}

std::string lineSettingsProblem(const std::string &text) {
  LineSettings ignored;
  std::string problem;
  return parseLineSettings(text, ignored, problem) ? std::string() : problem;
}

std::string formatLineSettings(const LineSettings &s) {
  return std::to_string(s.baud) + "," + std::to_string(s.dataBits) + s.parity +
         std::to_string(s.stopBits);
}

std::string describeLineSettings(const LineSettings &s) {
  const char *parity = s.parity == 'E'
                           ? "even parity"
                           : (s.parity == 'O' ? "odd parity" : "no parity");
  return std::to_string(s.baud) + " baud, " + std::to_string(s.dataBits) +
         " data bits, " + parity + ", " + std::to_string(s.stopBits) +
         (s.stopBits == 1 ? " stop bit" : " stop bits");
}

// A write that the line holds back this long has stalled: the far end
// stopped reading (a pseudo-terminal, a network serial server) or the
// adapter hangs; without flow control a real UART always drains. Four frame
// times, because a USB adapter or a network server passes bytes on in
// bursts and may hold a frame or two; at least 0.2 s, for a busy machine's
// scheduling and a network's round trip where frame times are tiny. Short
// enough that the stops can still be tried and the program be gone within
// a second.
std::chrono::milliseconds stallDeadline(const LineSettings &settings) {
  using std::chrono::milliseconds;
  constexpr milliseconds kFloor{200};
  constexpr long long kFrameBytes = 8;
  constexpr long long kFrames = 4;
  return std::max(kFloor, std::chrono::ceil<milliseconds>(
                              lineTime(settings, kFrames * kFrameBytes)));
}

SerialPort::~SerialPort() {
  std::string ignored;
  if (isOpen())
    drain(ignored);
  close();
}

std::string SerialPort::stalled() const {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2g",
                static_cast<double>(stall_.count()) / 1000.0);
  return name_ + ": the line stalled: nothing was written for " + seconds +
         " s";
}

std::string SerialPort::inUse(const std::string &device) {
  return device + " is in use by another program";
}

} // namespace platform
