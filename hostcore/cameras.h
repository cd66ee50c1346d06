// The cameras on one line: a driver instance per configured address,
// created with the settings text "<parameter name='address'>N</parameter>",
// and the frames each driver call sends. The driver calls back before it
// returns, so the frames are captured during the call and handed to the
// host afterwards, to send at once (the bench session) or at the line's
// pace (the console).
#ifndef PSP_HOSTCORE_CAMERAS_H
#define PSP_HOSTCORE_CAMERAS_H

#include "driver_loader.h"
#include "effect.h"
#include "frame_vocabulary.h"
#include "request.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hostcore {

struct Camera {
  int address = 0; // configured; 0 for a settings text as given
  DriverInstance *instance = nullptr;
  // During a call: its frames, and what was wrong with a send that was not
  // one.
  std::vector<Frame> captured;
  std::string fault;
  // Its all-stop, as the driver makes it, prepared once it exists: a crash
  // or the line's guardian sends it with no driver call.
  std::vector<Frame> allStop;
};

// What one driver call returned and sent. The line carries whole frames
// only, and a driver may pass anything: a send of any other size is the
// call's fault, and then none of its frames goes out (half of a keypad
// burst, a step without its stop, would leave the dome moving).
struct DriverOutput {
  std::int32_t result = ZEVDLL_OK;
  std::vector<Frame> frames; // empty when there is a fault
  std::string fault;         // "the driver sent 7 bytes, not a frame of 8"
};

class Cameras {
public:
  explicit Cameras(const DriverApi &api) : api_(api) {}
  Cameras(const Cameras &) = delete;
  Cameras &operator=(const Cameras &) = delete;
  ~Cameras(); // releases the driver instances; sends nothing

  // The camera at a configured address, created when it is new; null with
  // the error when the driver makes no instance.
  Camera *add(int address, std::string &error);
  // A new camera with a settings text passed as it stands (address 0).
  Camera *addSettings(const std::string &settings, std::string &error);
  // The camera at a configured address, or null.
  Camera *find(int address) const;
  // In the order they were made.
  const std::vector<std::unique_ptr<Camera>> &all() const { return cameras_; }
  // Every camera's all-stop frames, in that order.
  std::vector<Frame> allStops() const;

  DriverOutput move(Camera &camera, std::int32_t pan, std::int32_t tilt,
                    std::int32_t zoom) const;
  DriverOutput execute(Camera &camera, std::int32_t command,
                       std::int32_t value) const;
  DriverOutput event(Camera &camera, const std::string &id,
                     const std::string &action) const;
  // The driver call an intent stands for; a frame as it stands makes none
  // and is the call's one frame. A toggle is to be read as its press or
  // release first: it makes no call.
  DriverOutput call(Camera &camera, const common::Intent &intent) const;

  const DriverApi &api() const { return api_; }

private:
  Camera *make(int address, const std::string &settings, std::string &error);

  DriverApi api_;
  std::vector<std::unique_ptr<Camera>> cameras_;
};

// What a request leaves its camera doing, known from what was asked: a
// move with any speed, a lens drive or a raw frame that moves starts
// motion; the stop, a still move and a lens drive of 0 end it; presets
// and buttons keep what was so (a key's frames are the driver's to end,
// as a keypad step ends in the stop).
Effect effectOf(const common::Intent &intent);

// What a driver call's result means: "done", "command not recognised",
// "value out of range", "unknown result".
const char *resultMeaning(std::int32_t result);

// The settings text for a configured address.
std::string addressSettings(int address);

} // namespace hostcore

#endif
