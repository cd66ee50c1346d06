// What `serve` is given: where it listens, who may use it, which cameras,
// what the log shows. Apart from the server so that a command line can
// hold these without compiling the console.
#ifndef PTZCONSOLE_SERVE_OPTIONS_H
#define PTZCONSOLE_SERVE_OPTIONS_H

#include "log.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace console {

class Extension;
class PresetNames; // preset_names.h
class TlsIdentity;

// One bus and the cameras on it.
struct ServedLine {
  std::string name = "line 1"; // what the log, metrics, health and page call it
  std::vector<int> addresses{1}; // its cameras' configured addresses
  // One frame's time at its settings (which the caller reads from the
  // document or --line); serve refuses none.
  std::chrono::microseconds frameTime{};
};

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8080;   // 0: any free port, printed at start
  std::string token; // required from clients when set; generated off loopback
  // Names a request's Host may give beside this machine's own and its
  // addresses (a DNS name, a proxy's), --host-name.
  std::vector<std::string> hostNames;
  std::vector<ServedLine> lines{ServedLine{}}; // in the config's order
  // What the log shows. At Debug every frame is also printed on standard
  // output as it is written.
  common::LogLevel logLevel = common::LogLevel::Info;
  // The cameras' names, by camera id (camera_id.h), for the page's
  // switcher.
  std::map<int, std::string> names;
  Extension *extension = nullptr; // served beside the console, if any
  // Where stored presets' names are kept; none: the page stores numbers.
  PresetNames *presets = nullptr;
  // Where the log goes; none: standard error, at logLevel, in the style
  // that JOURNAL_STREAM calls for.
  common::Log *log = nullptr;
  // Every port speaks TLS (HTTPS, WSS) with it when set; plain HTTP there
  // is refused.
  std::shared_ptr<TlsIdentity> tls;
};

// Reads "HOST:PORT", "[V6]:PORT" or ":PORT" (loopback) into the options.
// Returns false with a message for anything else.
bool parseListen(const std::string &text, ServeOptions &options,
                 std::string &error);

} // namespace console

#endif
