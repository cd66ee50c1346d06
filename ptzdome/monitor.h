// ptzdome --monitor: what travels on a bus, line by line, with what it is
// (a P frame, the D protocol's, rejected bytes, bytes that came with framing
// errors), a hint when the bytes look like another rate than the monitor's,
// and counts per address in a summary.
#ifndef PTZDOME_MONITOR_H
#define PTZDOME_MONITOR_H

#include "ptzdome.h"
#include "serial_port.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace ptzdome {

struct Settings {
  platform::LineSettings line; // the monitor's own, for its hints
  bool clock = false;          // wall-clock stamps, not the time since start
};

// RFC 3339 in UTC with milliseconds: "2026-12-25T23:14:36.123Z".
std::string wallClock(std::chrono::system_clock::time_point when);

class Monitor {
public:
  // Every line goes to out and, when log is not null, to log as well.
  Monitor(const Settings &settings, std::ostream &out, std::ostream *log);

  // The decoder's handlers; user is the Monitor.
  static void onFrame(void *user, const std::uint8_t *frame);
  static void onReject(void *user, const std::uint8_t *bytes, std::size_t count,
                       ptzdome_reject reason);
  // Bytes that the port received with framing or parity errors.
  void lineErrors(long count);
  // The counts so far, several lines.
  void summary();

private:
  struct Counts {
    long frames = 0;
    long rejected = 0; // runs of bytes
  };

  void print(const std::string &text);
  // Bytes that formed no frame: after enough of them, the hint of a rate.
  void unframed(std::size_t count);
  // Once for the bytes since the last frame.
  void hint(const std::string &what);
  void framed() {
    unframed_ = 0;
    hinted_ = false;
  }

  Settings settings_;
  std::ostream &out_;
  std::ostream *log_;
  std::chrono::steady_clock::time_point start_;
  std::map<int, Counts> frames_;  // by configured address
  std::map<int, Counts> dFrames_; // by the D protocol's address
  long unaddressed_ = 0;          // rejected runs with no address
  long rejectedBytes_ = 0;
  long errorBytes_ = 0;
  std::size_t unframed_ = 0; // bytes since the last frame
  bool hinted_ = false;      // for the bytes since the last frame
  bool toldOfD_ = false;
};

} // namespace ptzdome

#endif
