// Every program's command line: CLI11 set up one way, the options that
// several programs share, and the one formatter of their --help.
#ifndef PSP_COMMON_COMMAND_LINE_H
#define PSP_COMMON_COMMAND_LINE_H

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace common {

// Sets a program's parser up: -h/--help, --version printing versionLine,
// the help text built from the definitions, a repeated option keeping its
// last value. Call it before defining any option.
void setUp(CLI::App &app, const std::string &versionLine);

// A subcommand set up the same way, with its own --help and --version;
// the summary is its line in the parent's help, its own help shows the
// description set on it.
CLI::App *addSubcommand(CLI::App &parent, const std::string &name,
                        const std::string &summary);

// A usage form that the options do not show, e.g. "COMMAND [ARGS]...":
// the help lists it after the forms derived from the definitions.
void addUsageForm(CLI::App &app, const std::string &form);

// The options that several programs share, read the same way by each.
// --address N takes a configured address, kMinAddress..kMaxAddress, read
// by parseInt32; anything else is refused with the option's name. Another
// option that takes an address (--from N) is read alike.
CLI::Option *addAddress(CLI::App &app, std::int32_t &address,
                        const std::string &description,
                        const std::string &name = "--address");
// Refuses an empty value ("--state ''") with "expects a WHAT, not an empty
// one": an option whose empty value would silently mean its default.
CLI::Option *refuseEmpty(CLI::Option *option, const std::string &what);
// --device DEVICE: a serial port's path, or a device server's URL; an empty
// one is refused, as naming no line.
CLI::Option *addDevice(CLI::App &app, std::string &device,
                       const std::string &description);
CLI::Option *addQuiet(CLI::App &app, bool &quiet,
                      const std::string &description);
// --NAME SECONDS ("3", "0.5", read by parseSeconds) within [minMs, maxMs]
// (by default 0.001 to 3600), into milliseconds; the description is
// followed by the default, the value milliseconds holds, unless that is
// none (0).
CLI::Option *addSeconds(CLI::App &app, const std::string &name,
                        std::int32_t &milliseconds,
                        const std::string &description, std::int32_t minMs = 1,
                        std::int32_t maxMs = 3600 * 1000);
// --connect-timeout SECONDS, 0.001 to 3600.
CLI::Option *addConnectTimeout(CLI::App &app, std::int32_t &milliseconds,
                               const std::string &description);
// --line SETTINGS, the line's rate and framing as the capabilities document
// writes them ("9600,8N1"), into text; problem says what is wrong with a
// text, empty when nothing is (the reader of the settings, which lives with
// the line).
CLI::Option *
addLine(CLI::App &app, std::string &text,
        const std::function<std::string(const std::string &)> &problem,
        const std::string &description);

// Options of which at most one may be given, or exactly one when required;
// the usage line shows them as "[A | B]" or "(A | B | C)".
void alternatives(CLI::App &app, CLI::Option *first, CLI::Option *second,
                  bool required);
void alternatives(CLI::App &app, const std::vector<CLI::Option *> &options,
                  bool required);

// Parses the command line. Answers --help and --version on out and
// reports a bad command line on err, then returns the exit status
// (kExitOk, kExitUsage); returns nothing when the program is to go on.
// "--name=" gives an option an empty value, as "--name ''" does.
std::optional<int> parse(CLI::App &app, int argc, const char *const *argv,
                         std::ostream &out, std::ostream &err);

} // namespace common

#endif
