// The serial port on Windows: not available yet. Every open fails with a
// message that names the port, so a program fails at once and clearly.
#include "serial_port.h"

namespace platform {

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const std::string &device,
                      const LineSettings & /*settings*/, std::string &error) {
  name_ = device;
  error = name_ + ": serial ports are not supported on Windows yet";
  return false;
}

bool SerialPort::openPseudoTerminal(const LineSettings & /*settings*/,
                                    std::string & /*farEnd*/,
                                    std::string &error) {
  name_.clear();
  error = "Windows has no pseudo-terminals: use --device COMn";
  return false;
}

bool SerialPort::writeAll(const std::uint8_t * /*bytes*/, std::size_t /*count*/,
                          std::string &error) {
  error = name_ + ": the port is not open";
  return false;
}

long SerialPort::read(std::uint8_t * /*buffer*/, std::size_t /*size*/,
                      int /*timeoutMs*/, std::string &error) {
  error = name_ + ": the port is not open";
  return -1;
}

bool SerialPort::drain(std::string &error) {
  if (handle_ < 0)
    return true;
  error = name_ + ": the port is not open";
  close();
  return false;
}

void SerialPort::close() { handle_ = -1; }

} // namespace platform
