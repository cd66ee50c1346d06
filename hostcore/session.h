// A bench session: the cameras on the line, the sink their frames go to
// (each frame sent as soon as the driver call that made it returns), and the
// safety rule: a camera whose last motion or lens frame was not the all-stop
// frame gets one before the session ends.
#ifndef PSP_HOSTCORE_SESSION_H
#define PSP_HOSTCORE_SESSION_H

#include "cameras.h"
#include "commands.h"
#include "frame_sink.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace hostcore {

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

  // Called for every frame that went out whole.
  std::function<void(const SentFrame &)> onFrame;

  // Makes the camera at a configured address current, creating its driver
  // instance with the settings text "<parameter name='address'>N</parameter>".
  bool selectAddress(int address, std::string &error);
  // Makes a camera with a settings text passed as it stands current.
  bool selectSettings(const std::string &settings, std::string &error);

  // Runs one command on the current camera. Stopped: a stop signal ended a
  // wait. Failed: the driver refused the command, sent something that is
  // not a frame (and then nothing of that call went out), or the line
  // failed (a network line's dropped connection ends a wait at once).
  Outcome run(const Command &command, std::string &error);

  // The safety rule. Returns false with the error when a stop could not go
  // out (the line failed). A line that failed keeps its error, even where
  // the stops went out on a new connection.
  bool stopAll(std::string &error);

  bool lineFailed() const { return !lineError_.empty(); }
  // The sink's line was opened anew: its failure is past, and the cameras
  // it left moving are still to be stopped (stopAll).
  void lineReopened() { lineError_.clear(); }
  const std::string &lineError() const { return lineError_; }

private:
  // Sends what a call produced until the line fails.
  void transmit(const Camera &camera, const Call &call);
  Outcome finish(const Command &command, const Camera &camera, const Call &call,
                 std::string &error);
  Outcome driverResult(const Command &command, const Call &call,
                       std::string &error);
  Outcome button(const Command &command, Camera &camera, std::string &error);
  Outcome runOnCamera(const Command &command, Camera &camera,
                      std::string &error);
  bool select(Camera *camera, std::string &error);
  // A new connection for the failed line; dropped takes the old failure.
  bool reconnect(std::string &dropped);

  Cameras cameras_;
  FrameSink &sink_;
  Camera *current_ = nullptr;
  std::set<const Camera *> moving_; // last motion or lens frame not a stop
  std::string lineError_;
};

} // namespace hostcore

#endif
