// `ptzhost serve`'s ONVIF options, defined once for the parser and --help:
//   --onvif [--onvif-user NAME [--onvif-password-file FILE] |
//            --onvif-users FILE] [--stream-uri URI] [--snapshot-uri URI]
//   [--state FILE] [--onvif-timeout S] [--onvif-auth-window S]
//   [--no-discovery] [--onvif-ports PORTS] [--onvif-name NAME]
// A password never comes from the command line: from a file that others
// may not read, or from the environment (kPasswordVariable).
#ifndef PSP_ONVIFHOST_ONVIF_OPTIONS_H
#define PSP_ONVIFHOST_ONVIF_OPTIONS_H

#include "front_end.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Only the options' definitions need CLI11 itself: what includes this
// header for the arguments does not pay for the parser's header.
namespace CLI {
class App;
} // namespace CLI

namespace onvifhost {

inline constexpr const char *kPasswordVariable = "PTZHOST_ONVIF_PASSWORD";

constexpr std::int32_t msOf(onvif::Micros time) {
  return static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time).count());
}

struct Arguments {
  bool enabled = false;     // --onvif
  std::string user;         // --onvif-user
  std::string passwordFile; // --onvif-password-file; else the environment
  std::string usersFile;    // --onvif-users
  std::string name;         // --onvif-name; "" for the default
  std::string streamUri;    // --stream-uri
  std::string snapshotUri;  // --snapshot-uri
  std::string stateFile;    // --state; "" for the user's state folder
  // --onvif-timeout: DefaultPTZTimeout, within onvif::kMinTimeout and
  // onvif::kMaxTimeout.
  std::int32_t timeoutMs = msOf(onvif::kDefaultTimeout);
  // --onvif-auth-window
  int authWindowSeconds = static_cast<int>(onvif::kDefaultAuthWindow.count());
  bool discovery = true; // --no-discovery turns it off
  std::string ports;     // --onvif-ports: "8001-8008" or "8001,8005"
};

// The ports of --onvif-ports, one per camera in order: "FIRST-LAST" or a
// comma-separated list, each 1..65535, none twice. False with the reason.
bool parsePorts(const std::string &text, std::size_t cameras,
                std::vector<int> &ports, std::string &error);

// Adds the options to serve's parser; all but --onvif need it.
void defineOptions(CLI::App &serve, Arguments &arguments);

} // namespace onvifhost

#endif
