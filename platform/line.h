// The line to the domes, whatever carries it: a serial port, or a serial
// device server on the network (tcp://, rfc2217://). One interface for the
// programs; openLine picks the kind by the device's name.
#ifndef PSP_PLATFORM_LINE_H
#define PSP_PLATFORM_LINE_H

#include "network_line.h"
#include "serial_port.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// What SerialPort and NetworkLine both do, as they document it.
class Line {
public:
  Line() = default;
  Line(const Line &) = delete;
  Line &operator=(const Line &) = delete;
  virtual ~Line() = default; // drains and closes

  virtual bool writeAll(const std::uint8_t *bytes, std::size_t count,
                        std::string &error) = 0;
  virtual long read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
                    std::string &error) = 0;
  virtual bool drain(std::string &error) = 0;
  // SerialPort::takeLineErrors; a network line reports none.
  virtual long takeLineErrors() { return 0; }
  // Guards the line with its cameras' all-stop frames (guardian.h); a
  // line that no camera is driven on (a dome's) has nothing to guard.
  virtual bool guard(const std::uint8_t *stops, std::size_t count,
                     std::string &error) {
    (void)stops;
    (void)count;
    (void)error;
    return true;
  }
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual const std::string &name() const = 0;
};

// A SerialPort or a NetworkLine as a Line; port() for what only that kind
// has (a pseudo-terminal pair).
template <typename Port> class PortLine final : public Line {
public:
  template <typename... Args>
  explicit PortLine(Args &&...args) : port_(std::forward<Args>(args)...) {}

  bool writeAll(const std::uint8_t *bytes, std::size_t count,
                std::string &error) override {
    return port_.writeAll(bytes, count, error);
  }
  long read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
            std::string &error) override {
    return port_.read(buffer, size, timeoutMs, error);
  }
  bool drain(std::string &error) override { return port_.drain(error); }
  bool guard(const std::uint8_t *stops, std::size_t count,
             std::string &error) override {
    return port_.guard(stops, count, error);
  }
  long takeLineErrors() override {
    if constexpr (std::is_same_v<Port, SerialPort>)
      return port_.takeLineErrors();
    return 0;
  }
  void close() override { port_.close(); }
  bool isOpen() const override { return port_.isOpen(); }
  const std::string &name() const override { return port_.name(); }

  Port &port() { return port_; }

private:
  Port port_;
};

// A network line's waits for a program's --connect-timeout: the connection,
// and each answer of an RFC 2217 server while it sets the far port up.
NetworkLineOptions connectWithin(int timeoutMs);

// Opens the line that device names: a network line for "SCHEME://..."
// (isNetworkUrl; the options bound its waits), else the serial port at that
// path; both set up with the settings. Null with the error, which names the
// device, when it does not open.
std::unique_ptr<Line> openLine(const std::string &device,
                               const LineSettings &settings,
                               const NetworkLineOptions &options,
                               std::string &error);

} // namespace platform

#endif
