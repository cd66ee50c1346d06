// The serial line: its settings as the capabilities document writes them
// ("4800,8N1"), and a port that writes whole frames within a deadline, reads
// what arrives and drains before it closes. The platform part is a backend
// behind the same class: termios (serial_port_posix.cpp) or the Win32
// communications API (serial_port_win32.cpp).
#ifndef PSP_PLATFORM_SERIAL_PORT_H
#define PSP_PLATFORM_SERIAL_PORT_H

#include "guardian.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

struct LineSettings {
  int baud = 0;
  int dataBits = 0; // 5..8
  char parity = 0;  // 'N', 'E' or 'O'
  int stopBits = 0; // 1 or 2
};

// Reads "BAUD,DPS": baud rate, data bits, parity letter, stop bits.
bool parseLineSettings(const std::string &text, LineSettings &out,
                       std::string &error);

// What is wrong with a settings text, as parseLineSettings says it; empty
// when nothing is. For the programs' --line.
std::string lineSettingsProblem(const std::string &text);

// "4800,8N1", as parseLineSettings reads it.
std::string formatLineSettings(const LineSettings &settings);

// "4800 baud, 8 data bits, no parity, 1 stop bit".
std::string describeLineSettings(const LineSettings &settings);

// Bit times per byte on the line: start, data, parity, stop (10 for 8N1).
constexpr int bitsPerByte(const LineSettings &s) {
  return 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
}

// How long bytes take on the line, rounded up, so that the line is never
// promised more than it carries; zero without a baud rate.
constexpr std::chrono::microseconds lineTime(const LineSettings &s,
                                             long long bytes) {
  if (s.baud <= 0)
    return std::chrono::microseconds{0};
  const long long bits = bytes * bitsPerByte(s);
  return std::chrono::microseconds((bits * 1000000LL + s.baud - 1) / s.baud);
}

// How long the line may take no byte before it counts as stalled: four
// frame times, and at least 0.2 s (so 0.2 s at 4800,8N1).
std::chrono::milliseconds stallDeadline(const LineSettings &settings);

class SerialPort {
public:
  SerialPort() = default;
  SerialPort(const SerialPort &) = delete;
  SerialPort &operator=(const SerialPort &) = delete;
  ~SerialPort(); // drains and closes

  // Opens a serial device and configures it: the given settings, raw mode,
  // no flow control. Errors name the device. A port is used by one program
  // at a time: while one has it open, opening it again, from any program,
  // fails with "DEVICE is in use by another program".
  bool open(const std::string &device, const LineSettings &settings,
            std::string &error);

  // Opens a pseudo-terminal pair, configured the same way on its far end,
  // and reads from its near end; farEnd is the path for the other program.
  bool openPseudoTerminal(const LineSettings &settings, std::string &farEnd,
                          std::string &error);

  // Writes every byte, going on after partial writes while the line moves.
  // False, with the error, when the line fails, when it stalls (takes
  // nothing for stallDeadline()), or when a stop signal comes while the
  // line holds the write back: then what the line still holds is dropped,
  // so that the stops go out next. After a stop signal, writes (the stops)
  // get their whole deadline. The bytes count as not sent.
  bool writeAll(const std::uint8_t *bytes, std::size_t count,
                std::string &error);

  // Waits up to timeoutMs (-1: no limit) for bytes and reads what is there.
  // Returns the count; 0 when the time ran out or nothing came whole (see
  // takeLineErrors), or at once while a stop signal or a Ctrl-Z is pending; -1
  // with the error when the line failed or hung up.
  long read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
            std::string &error);

  // The bytes received with a framing or parity error since the last call,
  // where the port reports them (they are not among those read); a byte
  // sent at another rate than the port's arrives so. On a pseudo-terminal,
  // which has no rate of its own, every byte that comes while the far end
  // is set to another rate than this end counts, so that a test can tell
  // the rates apart.
  long takeLineErrors() { return std::exchange(lineErrors_, 0); }

  // Waits until everything written has left, while the line moves; on a
  // stalled line drops what it holds and fails. Then closes, or just closes.
  bool drain(std::string &error);
  // The all-stop frames that a crash, or the guardian when the program dies
  // unseen, writes to this port (guardian.h); until close().
  bool guard(const std::uint8_t *stops, std::size_t count, std::string &error) {
    return guard_.guard(handle_, stops, count, error);
  }
  void close();

  bool isOpen() const { return handle_ >= 0; }
  const std::string &name() const { return name_; }

private:
  std::string stalled() const; // the error of a stalled line
  static std::string inUse(const std::string &device);
  // What a read took in, as it came: the bytes that arrived whole are left
  // at the buffer's start; returns their count.
  std::size_t received(std::uint8_t *buffer, std::size_t count);

  std::intptr_t handle_ = -1; // file descriptor or HANDLE
  // The far end of a pseudo-terminal, held open; on Windows, which has
  // none, the port's named mutex.
  std::intptr_t peer_ = -1;
  std::string name_;
  std::chrono::milliseconds stall_{0}; // stallDeadline() of the settings
  int baud_ = 0;                       // the settings' rate
  int mark_ = 0;        // how far into an error mark the last read ended
  long lineErrors_ = 0; // for takeLineErrors
  LineGuard guard_;
};

} // namespace platform

#endif
