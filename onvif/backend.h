// What the ONVIF front end drives: one dome per configured camera address,
// in the driver's host units. The host implements it over its line
// (pacing, leases, the watchdog that ends a move whose timeout ran out);
// the front end decides what to send and for how long.
#ifndef PSP_ONVIF_BACKEND_H
#define PSP_ONVIF_BACKEND_H

#include "motion.h"
#include "xs_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace onvif {

enum class Result {
  Done,
  UnknownCamera, // no driver instance for that address
  LineBusy,      // the line's backlog is full: try again
  Closing,       // the host is shutting down
  Refused,       // the driver returned an error
  LineFailed,
};

class Backend {
public:
  virtual ~Backend() = default;

  // zevdll_movePtz: pan and tilt speeds in host units (at most the speed
  // tables' top entries), zoom -1 wide, 0, 1 tele. Every call carries the
  // whole motion: an axis the client left out is passed as it was. The
  // axes named run for `timeout` at most (the host then stops them); the
  // others keep their own deadlines.
  virtual Result move(int camera, Axes axes, Named named, Micros timeout,
                      Clock::time_point now) = 0;
  // The all-stop: zevdll_movePtz(0, 0, 0), sent when nothing is left
  // moving; a host should never refuse it.
  virtual Result stop(int camera, Clock::time_point now) = 0;
  // What the camera is moving now, as the host keeps it: still once a
  // move's timeout ran out or a lens or key frame ended it.
  virtual Axes motion(int camera) const = 0;
  // zevdll_execute 19 and 20: -1 far / open, 0 stop, 1 near / close.
  virtual Result focus(int camera, std::int32_t direction,
                       Clock::time_point now) = 0;
  virtual Result iris(int camera, std::int32_t direction,
                      Clock::time_point now) = 0;
  // zevdll_execute 102 and 103.
  virtual Result gotoPreset(int camera, std::int32_t preset,
                            Clock::time_point now) = 0;
  virtual Result setPreset(int camera, std::int32_t preset,
                           Clock::time_point now) = 0;
  // zevdll_handleEvent(id, press ? "press" : "release").
  virtual Result button(int camera, const std::string &id, bool press,
                        Clock::time_point now) = 0;
};

// A button of the capabilities document.
struct ButtonControl {
  std::string id; // as zevdll_handleEvent takes it
  bool toggle;    // has a checked state: an auxiliary output, on and off
};

// What the capabilities document offers, as the front end lists it.
struct Controls {
  std::int32_t presetMin = 1;
  std::int32_t presetMax = 255;
  std::vector<ButtonControl> buttons;
  bool focus = true;
  bool iris = true;
};

} // namespace onvif

#endif
