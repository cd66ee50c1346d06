// The bench host's command line: the options shared by every subcommand,
// then a subcommand (info, serve with its own options) or the commands to
// send. One set of definitions gives both the parser and --help.
#ifndef PTZHOST_OPTIONS_H
#define PTZHOST_OPTIONS_H

#include "server.h"
#include "tool_rules.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ptzhost {

using common::kExitFailed;
using common::kExitOk;
using common::kExitUsage;

// What `serve` was given after its name.
struct ServeArguments {
  ptzconsole::ServeOptions console; // --listen, --token, --quiet
  std::string device;               // --device; "" for the bench host's
  bool virtualDome = false;         // --virtual
  std::vector<int> addresses;       // every --address; none: the bench host's
};

struct Options {
  std::string driver;       // --driver; "" for the default
  std::int32_t address = 0; // --address; 0 for the capabilities document's
  std::string settings;     // --settings
  bool hasSettings = false;
  std::string device; // --device; "" for the virtual dome
  std::string script; // --script; "-" for standard input
  bool quiet = false;
  enum class Run { commands, info, serve } run = Run::commands;
  ServeArguments serve;
  std::vector<std::string> words; // the commands and their arguments
};

// Reads the command line into out. Answers --help and --version (before
// any driver is loaded) on output and reports a bad command line on
// errors, then returns the exit status; returns nothing when there is
// something to run.
std::optional<int> parseOptions(int argc, const char *const *argv, Options &out,
                                std::ostream &output, std::ostream &errors);

} // namespace ptzhost

#endif
