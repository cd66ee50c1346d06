// A bench session: the executor of the bench tools (script mode, jog,
// identify, send). It runs the same requests as the console, with a sink
// that writes at once: each frame sent as soon as the driver call that made
// it returns, no pacing, no leases. Its safety rule: a camera whose last
// request started motion and none ended it since gets the all-stop frame
// before the session ends.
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

using common::Answer;
using common::Request;
using common::Status;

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

  // Runs one request at once, on its camera (created when new) or the
  // current one: the driver call, then its frames written to the sink,
  // before it returns. Done; Refused with the driver's result;
  // DriverFault when it sent what is not a frame (then nothing of that
  // call went out); LineLost; UnknownCamera when there is no camera.
  Answer submit(const Request &request);

  // Runs one command of a script: a wait, a camera switch, or its
  // requests. Interrupted: a stop signal ended a wait; LineLost: a network
  // line's dropped connection ended it at once. Any other failure's reason is
  // the message, which names the command's place ("FILE:LINE:").
  Answer run(const Command &command);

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
  void transmit(const Camera &camera, const DriverOutput &call);
  Camera *cameraFor(const Request &request, std::string &error);
  Answer wait(std::int32_t ms);
  // The all-stop for the camera: no longer owed once it went out.
  void sendStop(Camera &camera);
  bool select(Camera *camera, std::string &error);
  // A new connection for the failed line; dropped takes the old failure.
  bool reconnect(std::string &dropped);

  Cameras cameras_;
  FrameSink &sink_;
  Camera *current_ = nullptr;
  std::set<const Camera *> moving_; // owed the all-stop (hostcore::effectOf)
  std::string lineError_;
};

} // namespace hostcore

#endif
