// `ptzhost serve`'s ONVIF options, defined once for the parser and --help:
//   --onvif [--onvif-user NAME [--onvif-password-file FILE] |
//            --onvif-users FILE] [--stream-uri URI] [--snapshot-uri URI]
//   [--state FILE] [--onvif-timeout S] [--onvif-auth-window S]
//   [--no-discovery] [--onvif-ports PORTS]
// A password never comes from the command line: from a file that others
// may not read, or from the environment (kPasswordVariable).
#ifndef PSP_ONVIFHOST_ONVIF_OPTIONS_H
#define PSP_ONVIFHOST_ONVIF_OPTIONS_H

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace onvifhost {

inline constexpr const char *kPasswordVariable = "PTZHOST_ONVIF_PASSWORD";

struct Arguments {
  bool enabled = false;        // --onvif
  std::string user;            // --onvif-user
  std::string passwordFile;    // --onvif-password-file; else the environment
  std::string usersFile;       // --onvif-users
  std::string streamUri;       // --stream-uri
  std::string snapshotUri;     // --snapshot-uri
  std::string stateFile;       // --state; "" for the user's state folder
  double timeoutSeconds = 10;  // --onvif-timeout: DefaultPTZTimeout
  int authWindowSeconds = 300; // --onvif-auth-window
  bool discovery = true;       // --no-discovery turns it off
  std::string ports;           // --onvif-ports: "8001-8008" or "8001,8005"
};

// The ports of --onvif-ports, one per camera in order: "FIRST-LAST" or a
// comma-separated list, each 1..65535, none twice. False with the reason.
bool parsePorts(const std::string &text, std::size_t cameras,
                std::vector<int> &ports, std::string &error);

// The limits that --onvif-timeout is held to, and the range that
// GetConfigurationOptions gives for a move's Timeout.
inline constexpr double kMinTimeoutSeconds = 0.1;
inline constexpr double kMaxTimeoutSeconds = 60;

// Adds the options to serve's parser; all but --onvif need it.
void defineOptions(CLI::App &serve, Arguments &arguments);

} // namespace onvifhost

#endif
