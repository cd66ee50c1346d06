// The bench host's command line: the options shared by every subcommand,
// then the subcommand (info) or the commands to send.
#ifndef PTZHOST_OPTIONS_H
#define PTZHOST_OPTIONS_H

#include "tool_rules.h"

#include <string>
#include <vector>

namespace ptzhost {

using common::kExitFailed;
using common::kExitOk;
using common::kExitUsage;

struct Options {
  std::string driver;   // --driver; "" for the default
  int address = 0;      // --address; 0 for the capabilities document's default
  std::string settings; // --settings
  bool hasSettings = false;
  std::string device; // --device; "" for the virtual dome
  std::string script; // --script; "-" for standard input
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> words; // what follows the options
};

// Reads the options up to the first word that is not one; false with the
// message on a bad option.
bool parseOptions(int argc, char **argv, Options &out, std::string &error);

// The --help text.
std::string usage();

} // namespace ptzhost

#endif
