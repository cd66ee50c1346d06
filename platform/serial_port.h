// The serial line: its settings as the capabilities document writes them
// ("4800,8N1"), and a port that writes whole frames, reads what arrives and
// drains before it closes. The platform part is a backend (termios here; the
// Win32 communications API would be another) behind the same class.
#ifndef PSP_PLATFORM_SERIAL_PORT_H
#define PSP_PLATFORM_SERIAL_PORT_H

#include <cstddef>
#include <cstdint>
#include <string>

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

// "4800 baud, 8 data bits, no parity, 1 stop bit".
std::string describeLineSettings(const LineSettings &settings);

class SerialPort {
public:
  SerialPort() = default;
  SerialPort(const SerialPort &) = delete;
  SerialPort &operator=(const SerialPort &) = delete;
  ~SerialPort(); // drains and closes

  // Opens a serial device and configures it: the given settings, raw mode,
  // no flow control. Errors name the device.
  bool open(const std::string &device, const LineSettings &settings,
            std::string &error);

  // Opens a pseudo-terminal pair, configured the same way on its far end,
  // and reads from its near end; farEnd is the path for the other program.
  bool openPseudoTerminal(const LineSettings &settings, std::string &farEnd,
                          std::string &error);

  // Writes every byte, going on after interruptions and partial writes.
  // False, with the error, when the line fails; the bytes count as not sent.
  bool writeAll(const std::uint8_t *bytes, std::size_t count,
                std::string &error);

  // Waits up to timeoutMs (-1: no limit) for bytes and reads what is there.
  // Returns the count; 0 when the time ran out, or at once while a stop
  // signal or a Ctrl-Z is pending; -1 with the error when the line failed
  // or hung up.
  long read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
            std::string &error);

  // Waits until everything written has left. Then closes, or just closes.
  bool drain(std::string &error);
  void close();

  bool isOpen() const { return handle_ >= 0; }
  const std::string &name() const { return name_; }

private:
  std::intptr_t handle_ = -1; // file descriptor or HANDLE
  std::intptr_t peer_ = -1;   // far end of a pseudo-terminal, held open
  std::string name_;
};

} // namespace platform

#endif
