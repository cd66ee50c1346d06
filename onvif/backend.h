// What the ONVIF front end drives: one dome per configured camera address,
// through the host's one request type. The host implements it over its
// line (pacing, leases, the watchdog that ends a move whose timeout ran
// out); the front end decides what to ask and for how long.
#ifndef PSP_ONVIF_BACKEND_H
#define PSP_ONVIF_BACKEND_H

#include "motion.h"
#include "request.h"
#include "xs_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace onvif {

using common::Answer;
using common::Request;
using common::Source;
using common::Status;

class Backend {
public:
  virtual ~Backend() = default;

  // Runs a request for a configured camera, as the host runs every front
  // end's: its answer once the host has taken it (Done: queued for the
  // line, whose write the host's HTTP answer then waits for). A move's
  // speeds are in host units (at most the speed tables' top entries), zoom
  // -1 wide, 0, 1 tele, and it carries the camera's whole motion: an axis
  // the client left out is passed as it was. Its lease is the client's
  // timeout, for the axes it names; the others keep their own deadlines.
  virtual Answer submit(const Request &request, Clock::time_point now) = 0;
  // What the camera is moving now, as the host keeps it: still once a
  // move's timeout ran out or a lens drive or stop ended it.
  virtual Axes motion(int camera) const = 0;
};

// A button of the capabilities document.
struct Button {
  std::string id; // as zevdll_handleEvent takes it
  bool toggle;    // has a checked state: an auxiliary output, on and off
};

// What the capabilities document offers, as the front end lists it.
struct Controls {
  std::int32_t presetMin = 1;
  std::int32_t presetMax = 255;
  std::vector<Button> buttons;
  bool focus = true;
  bool iris = true;
};

} // namespace onvif

#endif
