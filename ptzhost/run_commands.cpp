// ptzhost COMMAND...: check every command, then send them, print each frame,
// and stop what is left moving before the line closes.
#include "bench.h"
#include "bench_line.h"
#include "script_file.h"
#include "session.h"
#include "stop_signal.h"
#include "test_limits.h"

#include <chrono>
#include <ostream>

namespace ptzhost {
namespace {

// The commands of the arguments or of the script, every one checked.
// Returns kExitOk, or the exit status with the problems printed.
int readCommands(const Options &options, const Capabilities &caps,
                 std::vector<Command> &commands, std::ostream &errors) {
  std::vector<std::string> problems;
  if (!options.script.empty()) {
    if (!options.words.empty()) {
      errors << "ptzhost: give the commands as arguments or in a script, not "
                "both\n";
      return kExitUsage;
    }
    std::string text;
    std::string error;
    if (!readScript(options.script, text, error)) {
      errors << "ptzhost: " << error << "\n";
      return kExitUsage;
    }
    const std::string name = options.script == "-" ? "<stdin>" : options.script;
    commands = parseScript(text, name, caps, problems);
  } else {
    commands = parseArguments(options.words, caps, problems);
  }
  if (problems.empty())
    return kExitOk;
  for (const std::string &p : problems)
    errors << p << "\n";
  errors << "ptzhost: nothing was sent\n";
  return kExitUsage;
}

// A script's wait as it is run: in a test build, shortened by the test's
// divisor (test_limits.h), so that a test of a script does not wait out
// its seconds.
Command asRun(Command command) {
  if (command.op == Op::Wait && command.a > 0)
    command.a = static_cast<std::int32_t>(
        common::shortenedForTests(std::chrono::milliseconds(command.a))
            .count());
  return command;
}

// Runs the commands until one fails or a stop signal comes; the safety
// rule follows in BenchLine::end. A line that failed is reported there,
// once the stops were tried.
int sendCommands(Session &session, const std::vector<Command> &commands,
                 std::ostream &errors) {
  std::string error;
  for (const Command &command : commands) {
    if (platform::stopSignal() != 0)
      break;
    if (platform::suspendRequested()) { // Ctrl-Z came during a command
      session.stopAll(error); // a failure: the next command that sends says
      platform::suspendNow();
    }
    const Answer answer = session.run(asRun(command));
    if (answer.status == Status::Interrupted)
      break;
    if (answer.status != Status::Done) {
      if (!session.lineFailed())
        errors << "ptzhost: " << answer.reason << "\n";
      return kExitFailed;
    }
  }
  return kExitOk;
}

} // namespace

int runCommands(const Options &options, const Driver &driver,
                const Capabilities &caps, std::ostream &out,
                std::ostream &errors) {
  std::vector<Command> commands;
  if (int status = readCommands(options, caps, commands, errors);
      status != kExitOk)
    return status;
  BenchLine line(options, caps);
  int status = kExitOk;
  if (!line.open(driver, out, errors, status))
    return status;
  std::string error;
  if (line.selectCamera(error)) {
    status = sendCommands(line.session(), commands, errors);
  } else {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  }
  return line.end(status, errors);
}

} // namespace ptzhost
