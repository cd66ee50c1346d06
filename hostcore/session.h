// A bench session: the loaded driver, one driver instance per camera on the
// line (keyed by address), the sink the frames go to, and the safety rule:
// a camera whose last motion or lens frame was not the all-stop frame gets
// one before the session ends.
#ifndef PSP_HOSTCORE_SESSION_H
#define PSP_HOSTCORE_SESSION_H

#include "commands.h"
#include "driver_loader.h"
#include "ptzdome.h"
#include "serial_port.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostcore {

// Where the frames go.
class FrameSink {
public:
  virtual ~FrameSink() = default;
  // Sends the bytes whole; false with the error when they could not be.
  virtual bool send(const std::uint8_t *bytes, std::size_t count,
                    std::string &error) = 0;
  // The far side's state after the frame, where the sink knows it.
  virtual const ptzdome_state *stateAfter(const std::uint8_t *frame) {
    (void)frame;
    return nullptr;
  }
  // Everything sent has left; called before the session closes.
  virtual bool finish(std::string &error) {
    (void)error;
    return true;
  }
};

// A serial line configured from the capabilities document's settings.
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

// The virtual dome in this process: every address on the bus answers.
class VirtualDomeSink : public FrameSink {
public:
  VirtualDomeSink();
  ~VirtualDomeSink() override;
  bool send(const std::uint8_t *bytes, std::size_t count,
            std::string &error) override;
  const ptzdome_state *stateAfter(const std::uint8_t *frame) override;
  ptzdome_bus *bus() { return bus_; }
  // Milliseconds since the sink was made: the dome's clock.
  std::int64_t now() const;

private:
  ptzdome_bus *bus_;
  std::int64_t start_ = 0;
};

// One frame as it went out.
struct SentFrame {
  const std::uint8_t *bytes;
  std::size_t count;
  int camera;                 // configured address, 0 for --settings
  const ptzdome_state *state; // the virtual dome's state after it, or null
};

enum class Outcome { Done, Stopped, Failed };

class Session {
public:
  Session(const DriverApi &api, FrameSink &sink);
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
  ~Session(); // releases the driver instances; sends nothing

  // Called for every frame that went out whole.
  std::function<void(const SentFrame &)> onFrame;

  // Makes the camera at a configured address current, creating its driver
  // instance with the settings text "<parameter name='address'>N</parameter>".
  bool selectAddress(int address, std::string &error);
  // Makes a camera with a settings text passed as it stands current.
  bool selectSettings(const std::string &settings, std::string &error);

  // Runs one command on the current camera. Stopped: a stop signal ended a
  // wait. Failed: the driver refused the command or the line failed.
  Outcome run(const Command &command, std::string &error);

  // The safety rule. Returns false with the error when a stop could not go
  // out (the line failed).
  bool stopAll(std::string &error);

  bool lineFailed() const { return !lineError_.empty(); }
  const std::string &lineError() const { return lineError_; }

private:
  struct Camera {
    Session *session;
    int address; // configured; 0 for a settings text as given
    DriverInstance *instance;
    bool moving; // last motion or lens frame was not the all-stop
  };
  static std::int32_t ZEVDLL_CALL transmit(void *context,
                                           const std::uint8_t *bytes,
                                           std::int32_t count);
  bool select(int address, const std::string &settings, std::string &error);
  Outcome driverResult(const Command &command, std::int32_t result,
                       std::string &error);

  const DriverApi &api_;
  FrameSink &sink_;
  std::vector<std::unique_ptr<Camera>> cameras_;
  Camera *current_ = nullptr;
  std::string lineError_;
};

// The settings text for a configured address.
std::string addressSettings(int address);

} // namespace hostcore

#endif
