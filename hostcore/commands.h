// The bench host's commands, from the command line or from a script (one a
// line, '#' starts a comment), parsed and checked completely before anything
// is sent.
#ifndef PSP_HOSTCORE_COMMANDS_H
#define PSP_HOSTCORE_COMMANDS_H

#include "capabilities.h"
#include "request.h"
#include "tool_rules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hostcore {

using common::kMaxAddress;
using common::kMinAddress;
using common::parseInt32;

enum class Op {
  Move,    // move PAN TILT ZOOM
  Stop,    // stop
  Focus,   // focus N
  Iris,    // iris N
  Goto,    // goto N
  Set,     // set N
  Exec,    // exec CMD VALUE
  Press,   // press ID
  Release, // release ID
  Tap,     // tap ID
  Wait,    // wait MS
  Camera,  // camera N
};

struct Command {
  Op op = Op::Stop;
  std::int32_t a = 0, b = 0, c = 0;
  std::string id;    // button id
  std::string where; // "FILE:LINE" or "argument N", for messages
};

// The requests a command stands for, in order, from a script and with no
// lease: none for a wait or a camera switch, a press then a release for a
// tap. Each names the command's place as where it came from.
std::vector<common::Request> requestsOf(const Command &command);

// The word that names the command in a script: "move", "tap".
const char *commandName(Op op);

// One line per command, for --help.
std::string commandSummary();

// Commands given as arguments: words[0..] is a sequence of commands with
// their arguments. Errors are added as "argument N: message". Besides the
// syntax, what only the driver's capabilities can tell is checked: button
// ids and the preset range.
std::vector<Command> parseArguments(const std::vector<std::string> &words,
                                    const Capabilities &caps,
                                    std::vector<std::string> &errors);

// A script's text, checked the same way; errors are added, in the order of
// the lines, as "NAME:LINE: message".
std::vector<Command> parseScript(const std::string &text,
                                 const std::string &name,
                                 const Capabilities &caps,
                                 std::vector<std::string> &errors);

} // namespace hostcore

#endif
