// Where the frames go: a serial line configured from the capabilities
// document's settings, or the virtual dome in this process, whose state the
// hosts can then show. The bench session and the console send through it.
#ifndef PSP_HOSTCORE_FRAME_SINK_H
#define PSP_HOSTCORE_FRAME_SINK_H

#include "ptzdome.h"
#include "serial_port.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace hostcore {

class FrameSink {
public:
  virtual ~FrameSink() = default;
  // Sends the bytes whole; false with the error when they could not be.
  virtual bool send(const std::uint8_t *bytes, std::size_t count,
                    std::string &error) = 0;
  // The state of the far side's dome at a wire address, as of now, where
  // the sink can watch it; nothing for a real line, whose camera cannot be
  // watched.
  virtual std::optional<ptzdome_state> dome(std::uint8_t wireAddress) {
    (void)wireAddress;
    return std::nullopt;
  }
  // Everything sent has left; called before the line closes.
  virtual bool finish(std::string &error) {
    (void)error;
    return true;
  }
};

class SerialSink : public FrameSink {
public:
  bool open(const std::string &device, const platform::LineSettings &settings,
            std::string &error) {
    return port_.open(device, settings, error);
  }
  bool send(const std::uint8_t *bytes, std::size_t count,
            std::string &error) override {
    return port_.writeAll(bytes, count, error);
  }
  bool finish(std::string &error) override { return port_.drain(error); }

private:
  platform::SerialPort port_;
};

// Every address on the bus answers; the domes move on their own clock.
class VirtualDomeSink : public FrameSink {
public:
  VirtualDomeSink();
  ~VirtualDomeSink() override;
  VirtualDomeSink(const VirtualDomeSink &) = delete;
  VirtualDomeSink &operator=(const VirtualDomeSink &) = delete;
  bool send(const std::uint8_t *bytes, std::size_t count,
            std::string &error) override;
  // A dome that has had no frame yet is at rest where it starts.
  std::optional<ptzdome_state> dome(std::uint8_t wireAddress) override;

private:
  // Milliseconds since the sink was made: the domes' clock.
  std::int64_t now() const;

  ptzdome_bus *bus_;
  std::int64_t start_ = 0;
};

// The line a program was asked for: the serial port at device, set up with
// the settings, or the virtual dome when device is empty. Null with the
// error when the line does not open.
std::unique_ptr<FrameSink> openSink(const std::string &device,
                                    const platform::LineSettings &settings,
                                    std::string &error);

} // namespace hostcore

#endif
