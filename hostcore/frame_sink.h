// Where the frames go: a line (a serial port, or a serial device server on
// the network) configured from the capabilities document's settings, or the
// virtual dome in this process, whose state the hosts can then show. The
// bench session and the console send through it.
#ifndef PSP_HOSTCORE_FRAME_SINK_H
#define PSP_HOSTCORE_FRAME_SINK_H

#include "frame_vocabulary.h"
#include "line.h"
#include "ptzdome.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostcore {

class FrameSink {
public:
  virtual ~FrameSink() = default;
  // Sends the bytes whole; false with the error when they could not be.
  virtual bool send(const std::uint8_t *bytes, std::size_t count,
                    std::string &error) = 0;
  // The state of the far side's dome at a wire address, where the sink
  // can watch it: as the last frame left it, or as of the last catchUp();
  // nothing for a real line, whose camera cannot be watched.
  virtual std::optional<ptzdome_state> dome(std::uint8_t wireAddress) {
    (void)wireAddress;
    return std::nullopt;
  }
  // Brings the watched domes' motion up to the present, for a picture.
  virtual void catchUp() {}
  // Everything sent has left; called before the line closes.
  virtual bool finish(std::string &error) {
    (void)error;
    return true;
  }
  // Opens the line anew after it failed: the serial device again, or a new
  // connection to the device server. False with the error when it does not
  // open. The virtual dome has nothing to reopen.
  virtual bool reopen(std::string &error) {
    (void)error;
    return true;
  }
  // True for a line on the network: a connection that failed carries
  // nothing more, so the stops need a new one.
  virtual bool onNetwork() const { return false; }
  // The frames that stop every camera when the program ends by a crash or
  // unseen (platform/guardian.h), kept for the line reopened; they replace
  // those given before. False with the error when the line cannot be
  // guarded. The virtual dome dies with the program.
  virtual bool guard(const std::vector<Frame> &stops, std::string &error) {
    (void)stops;
    (void)error;
    return true;
  }
  // Whether a line on the network still has its connection, found without
  // waiting (what the far end sent meanwhile is read and dropped): false
  // with the error when the server dropped it. Other lines say true.
  virtual bool stillConnected(std::string &error) {
    (void)error;
    return true;
  }
};

// The line that a device names, as platform::openLine opens it.
class LineSink : public FrameSink {
public:
  bool open(const std::string &device, const platform::LineSettings &settings,
            const platform::NetworkLineOptions &options, std::string &error);
  bool send(const std::uint8_t *bytes, std::size_t count,
            std::string &error) override;
  bool finish(std::string &error) override;
  // Closes the line without waiting for it, then opens it as open() did.
  bool reopen(std::string &error) override;
  bool onNetwork() const override;
  bool guard(const std::vector<Frame> &stops, std::string &error) override;
  bool stillConnected(std::string &error) override;

private:
  bool guardLine(std::string &error);

  std::string device_;
  platform::LineSettings settings_;
  platform::NetworkLineOptions options_;
  std::unique_ptr<platform::Line> line_;
  std::vector<Frame> stops_;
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
  void catchUp() override;

private:
  // Milliseconds since the sink was made: the domes' clock.
  std::int64_t now() const;

  ptzdome_bus *bus_;
  std::int64_t start_ = 0;
};

// The line a program was asked for: the serial port or the network line
// that device names, set up with the settings (the options bound a network
// line's waits), or the virtual dome when device is empty. Null with the
// error when the line does not open.
std::unique_ptr<FrameSink> openSink(const std::string &device,
                                    const platform::LineSettings &settings,
                                    const platform::NetworkLineOptions &options,
                                    std::string &error);

} // namespace hostcore

#endif
