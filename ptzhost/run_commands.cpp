// ptzhost COMMAND...: check every command, then send them, print each frame,
// and stop what is left moving before the line closes.
#include "bench.h"
#include "line.h"
#include "script_file.h"
#include "session.h"
#include "stop_signal.h"

#include <memory>
#include <ostream>

namespace ptzhost {

int runCommands(const Options &options, const Driver &driver,
                const Capabilities &caps, std::ostream &out,
                std::ostream &errors) {
  std::vector<std::string> problems;
  std::vector<Command> commands;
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
  if (!problems.empty()) {
    for (const std::string &p : problems)
      errors << p << "\n";
    errors << "ptzhost: nothing was sent\n";
    return kExitUsage;
  }

  int status = kExitOk;
  const std::unique_ptr<FrameSink> sink =
      openLine(options, caps, errors, status);
  if (sink == nullptr)
    return status;

  Session session(driver.api(), *sink);
  if (!options.quiet)
    session.onFrame = printFrames(options, out);
  std::string error;
  const bool selected =
      options.hasSettings
          ? session.selectSettings(options.settings, error)
          : session.selectAddress(initialAddress(options, caps), error);
  if (!selected) {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  }
  std::string lineError; // said once, after the stops were tried
  for (std::size_t i = 0; status == kExitOk && i < commands.size(); ++i) {
    if (platform::stopSignal() != 0)
      break;
    const Outcome outcome = session.run(commands[i], error);
    if (outcome == Outcome::Failed) {
      if (session.lineFailed())
        lineError = error;
      else
        errors << "ptzhost: " << error << "\n";
      status = kExitFailed;
    }
    if (outcome == Outcome::Stopped)
      break;
  }
  // The safety rule, on every way out from here. A stop that a failed line
  // did not carry is reported with the line's error, in one message.
  if (!session.stopAll(error)) {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  } else if (!lineError.empty()) {
    errors << "ptzhost: " << lineError << "\n";
  }
  if (!session.lineFailed() && !sink->finish(error)) {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  }
  if (status == kExitOk && platform::stopSignal() != 0)
    status = 128 + platform::stopSignal();
  if (!session.lineFailed())
    remindNoAcknowledgement(options, caps, errors);
  return status;
}

} // namespace ptzhost
