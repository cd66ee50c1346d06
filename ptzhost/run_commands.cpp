// ptzhost COMMAND...: check every command, then send them, print each frame,
// and stop what is left moving before the line closes.
#include "bench.h"
#include "frame_vocabulary.h"
#include "session.h"
#include "stop_signal.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

namespace ptzhost {
namespace {

bool readScript(const std::string &name, std::string &text,
                std::string &error) {
  if (name == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin),
                std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    error = name + ": cannot read the script";
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(file),
              std::istreambuf_iterator<char>());
  return true;
}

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

// The line of --device, set up from the document, else the virtual dome.
// Returns kExitOk, or the exit status with the error printed.
int openSink(const Options &options, const Capabilities &caps,
             std::unique_ptr<FrameSink> &sink, std::ostream &errors) {
  LineSettings line;
  std::string error;
  if (!parseLineSettings(caps.interfaceSettings, line, error)) {
    errors << "ptzhost: the capabilities document's " << error << "\n";
    return kExitUsage;
  }
  sink = hostcore::openSink(options.device, line,
                            platform::connectWithin(options.connectTimeoutMs),
                            error);
  if (sink == nullptr) {
    errors << "ptzhost: " << error << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

// Runs the commands until one fails or a stop signal comes, then keeps the
// safety rule, on every way out from here. A stop that a failed line did
// not carry is reported with the line's error, in one message; a line that
// failed is reported once the stops were tried, even where they went out.
int sendCommands(Session &session, const std::vector<Command> &commands,
                 std::ostream &errors) {
  int status = kExitOk;
  std::string error;
  for (const Command &command : commands) {
    if (platform::stopSignal() != 0)
      break;
    if (platform::suspendRequested()) { // Ctrl-Z came during a command
      session.stopAll(error); // a failure: the next command that sends says
      platform::suspendNow();
    }
    const Outcome outcome = session.run(command, error);
    if (outcome == Outcome::Failed) {
      if (!session.lineFailed())
        errors << "ptzhost: " << error << "\n";
      status = kExitFailed;
      break;
    }
    if (outcome == Outcome::Stopped)
      break;
  }
  if (!session.stopAll(error)) {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  } else if (session.lineFailed()) {
    errors << "ptzhost: " << session.lineError() << "\n";
    status = kExitFailed;
  }
  return status;
}

} // namespace

int runCommands(const Options &options, const Driver &driver,
                const Capabilities &caps, std::ostream &out,
                std::ostream &errors) {
  std::vector<Command> commands;
  if (int status = readCommands(options, caps, commands, errors);
      status != kExitOk)
    return status;
  platform::watchStopSignals();
  std::unique_ptr<FrameSink> sink;
  if (int status = openSink(options, caps, sink, errors); status != kExitOk)
    return status;

  Session session(driver.api(), *sink);
  if (!options.quiet)
    session.onFrame = [&out](const SentFrame &frame) {
      // A line at a time, even to a pipe.
      out << frameLine(frame.bytes, frame.count, frame.state) << std::endl;
    };
  std::string error;
  const bool selected =
      options.hasSettings
          ? session.selectSettings(options.settings, error)
          : session.selectAddress(initialAddress(options, caps), error);
  int status = kExitFailed;
  if (selected)
    status = sendCommands(session, commands, errors);
  else
    errors << "ptzhost: " << error << "\n";
  if (!session.lineFailed() && !sink->finish(error)) {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  }
  // A stop signal ended the run, whatever else went wrong on the way out.
  if (platform::stopSignal() != 0)
    status = common::exitAfterSignal(platform::stopSignal());
  return status;
}

} // namespace ptzhost
