// The bench host's command line: the options shared by every subcommand,
// then a subcommand (info, serve with its own options) or the commands to
// send. One set of definitions gives both the parser and --help.
#ifndef PTZHOST_OPTIONS_H
#define PTZHOST_OPTIONS_H

#include "network_line.h"
#if PSP_WITH_ONVIF
#include "onvif_options.h"
#endif
#include "serve_options.h"
#include "tool_rules.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ptzhost {

using common::kExitFailed;
using common::kExitOk;
using common::kExitUsage;

// What `serve` was given after its name.
struct ServeArguments {
  console::ServeOptions console;    // --listen, --token, --log-level
  bool quiet = false;               // --quiet: --log-level error
  std::string device;               // --device; "" for the bench host's
  bool virtualDome = false;         // --virtual
  std::vector<int> addresses;       // every --address; none: the bench host's
  std::map<int, std::string> names; // every --name ID=NAME, by camera id
#if PSP_WITH_ONVIF
  onvifhost::Arguments onvif; // --onvif and its options
#endif
  std::string tokenFile; // --token-file FILE
  std::string config;    // --config FILE
  bool check = false;    // --check: say what would be served, serve nothing
  // The options the command line gave (serve's and the bench host's, by
  // their long names): a configuration file gives only the others.
  std::vector<std::string> given;
  std::string tlsCert;        // --tls-cert FILE
  std::string tlsKey;         // --tls-key FILE
  bool tlsSelfSigned = false; // --tls-self-signed
};

// What `identify` was given after its name.
struct IdentifyArguments {
  std::int32_t from = 1;     // --from
  std::int32_t to = 32;      // --to
  std::int32_t pause = 2000; // --pause, in milliseconds
  std::vector<int> rates;    // --rates; none: the line's own
  bool ask = false;          // --ask
  std::string map;           // --map FILE
};

struct Options {
  std::string driver;       // --driver; "" for the default
  std::int32_t address = 0; // --address; 0 for the capabilities document's
  std::string settings;     // --settings
  bool hasSettings = false;
  std::string device; // --device; "" for the virtual dome
  std::string line;   // --line; "" for the capabilities document's
  int connectTimeoutMs = platform::NetworkLineOptions{}.connectTimeoutMs;
  std::string script; // --script; "-" for standard input
  bool quiet = false;
  bool timestamps = false; // --timestamps
  enum class Run {
    commands,
    info,
    ports,
    serve,
    jog,
    identify,
    send
  } run = Run::commands;
  ServeArguments serve;
  IdentifyArguments identify;
  std::int32_t lease = 250;       // jog --lease, in milliseconds
  std::vector<int> cameras;       // jog's every --address, for Tab
  std::string presetState;        // jog --state: the gateway's state file
  std::vector<std::string> words; // the commands and their arguments
  std::vector<std::string> frame; // send's hex words
};

// Reads the command line into out. Answers --help and --version (before
// any driver is loaded) on output and reports a bad command line on
// errors, then returns the exit status; returns nothing when there is
// something to run. The subcommand and the options given to it are noted
// in out even for a refused command line.
std::optional<int> parseOptions(int argc, const char *const *argv, Options &out,
                                std::ostream &output, std::ostream &errors);

} // namespace ptzhost

#endif
