// What `serve` serves: its options over the configuration file's keys
// (--config FILE; an option given on the command line takes the place of
// the key of the same meaning), checked whole before anything opens, and
// said by --check.
#ifndef PTZHOST_SERVE_CONFIG_H
#define PTZHOST_SERVE_CONFIG_H

#include "bench.h"
#include "gateway_config.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace ptzhost {

// A line as it is served: its bus and the cameras on it.
struct PlannedLine {
  std::string name;   // the file's, else "line N", N its place from 1
  std::string device; // "" for the virtual dome
  LineSettings settings;
  std::int32_t connectTimeoutMs = 0;
  std::vector<ConfigCamera> cameras; // in order: address, name, encoder
  int at = 0; // its [[line]]'s line in the file; 0: the command line's
};

struct ServePlan {
  console::ServeOptions console;  // listen, host names, names, log level
  std::vector<PlannedLine> lines; // in the file's order; one at least
  std::string tokenFile;          // "" for none
  std::string stateFolder;        // "" for the default
  std::string logLevel;           // "" for the default
  std::string tlsCert;
  std::string tlsKey;
  bool tlsSelfSigned = false;
  std::string tlsFolder; // self-signed: where they are kept; "" for nowhere
#if PSP_WITH_ONVIF
  onvifhost::Arguments onvif;
#endif
};

// The plan the options make, with the file that --config names read into
// them. Returns kExitOk, or kExitUsage with the reason printed on err (an
// error in the file as FILE:LINE: reason).
int planServe(const Options &options, const Capabilities &caps, ServePlan &plan,
              std::ostream &err);

// --check: what the plan serves, in words, a line each.
void describePlan(const ServePlan &plan, std::ostream &out);

} // namespace ptzhost

#endif
