// The gateway's configuration file, `serve --config FILE`: one TOML file
// for what serve's options say (examples/gateway.toml has every key), and
// the bus map that `identify --ask --map` writes, which is such a file
// with lines and cameras only. One reader for both.
#ifndef PTZHOST_GATEWAY_CONFIG_H
#define PTZHOST_GATEWAY_CONFIG_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ptzhost {

struct ConfigCamera {
  int address = 0;      // configured address
  std::string name;     // "" for none
  std::string stream;   // the encoder's RTSP address, "" for none
  std::string snapshot; // its JPEG snapshots' address, "" for none
  int onvifPort = 0;    // a device of its own on this port; 0: none
};

struct ConfigLine {
  std::string name;     // its own, else "line N", N its place from 1
  std::string device;   // "" for the virtual dome
  std::string settings; // "9600,8N1"; "" for the document's
  std::optional<std::int32_t> connectTimeoutMs;
  std::vector<ConfigCamera> cameras;
  int at = 0; // its [[line]]'s line in the file, for what is said of it
};

// Every key is optional: what a key leaves out, the command line or the
// default gives.
struct GatewayConfig {
  std::optional<std::string> listen; // "HOST:PORT"
  std::vector<std::string> hostNames;
  std::optional<std::string> tokenFile;
  std::optional<std::string> stateFolder;
  std::optional<std::string> logLevel; // error, warning, info or debug
  std::optional<std::string> tlsCert;
  std::optional<std::string> tlsKey;
  std::optional<bool> tlsSelfSigned;
  struct Onvif {
    std::optional<bool> enabled;
    std::optional<std::string> usersFile;
    std::optional<std::string> name; // the device's name
    std::optional<bool> discovery;
    std::optional<std::int32_t> timeoutMs; // DefaultPTZTimeout
  } onvif;
  std::vector<ConfigLine> lines;
};

// Reads the file at path (a regular file of at most 1 MiB) into out, every
// value checked as the option of the same meaning checks it, and the lines
// together: at most as many as can be guarded, each name and device on one
// line only. False with
// the error as "FILE:LINE: reason" (or "FILE: reason" for the file as a
// whole).
bool readGatewayConfig(const std::string &path, GatewayConfig &out,
                       std::string &error);

} // namespace ptzhost

#endif
