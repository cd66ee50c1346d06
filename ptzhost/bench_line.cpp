// The bench host's line: opened, named honestly, and its frames printed.
#include "bench_line.h"

#include "ptzdome_text.hpp"
#include "stop_signal.h"

#include <chrono>
#include <ostream>

namespace ptzhost {

// --line wins over the document. Only a failure of the document's settings prints a message, since
// the option's text was checked earlier.
bool lineSettings(const Options &options, const Capabilities &caps,
                  LineSettings &out, std::ostream &errors) {
  std::string error;
  if (!options.line.empty()) // checked as the option was read
    return parseLineSettings(options.line, out, error);
  if (parseLineSettings(caps.interfaceSettings, out, error))
    return true;
  errors << "ptzhost: the capabilities document's " << error << "\n";
  return false;
}

void sayRate(const Options &options, const Capabilities &caps,
             const LineSettings &line, std::ostream &errors,
             const std::string &which) {
  LineSettings document;
  std::string ignored;
  // Only the baud rates are compared, so a difference in framing alone is not mentioned. A
  // document whose settings do not read counts as different, and the message is printed.
  if (options.quiet ||
      (parseLineSettings(caps.interfaceSettings, document, ignored) &&
       document.baud == line.baud))
    return;
  errors << "ptzhost: " << which << " at " << line.baud
         << " baud, not the capabilities document's " << caps.interfaceSettings
         << ": only domes set to that rate will hear it\n";
}

std::unique_ptr<FrameSink> openLine(const Options &options,
                                    const Capabilities &caps,
                                    std::ostream &errors, int &status,
                                    bool tellRate) {
  // Comes before the line is opened, which may wait up to the connect timeout, so that a stop
  // signal in that time is already watched for.
  platform::watchStopSignals();
  LineSettings line;
  // The settings are read even when no device is named, so a bad document fails a virtual run as
  // well. status is written only on failure; the caller sets its starting value.
  if (!lineSettings(options, caps, line, errors)) {
    status = kExitUsage;
    return nullptr;
  }
  if (tellRate)
    sayRate(options, caps, line, errors);
  if (options.device.empty()) {
    if (!options.quiet)
      sayVirtualDome("ptzhost", errors);
    return std::make_unique<VirtualDomeSink>();
  }
  std::string error;
  std::unique_ptr<FrameSink> sink = hostcore::openSink(
      options.device, line, platform::connectWithin(options.connectTimeoutMs),
      error);
  if (sink == nullptr) {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  }
  return sink;
}

void sayVirtualDome(const std::string &who, std::ostream &errors) {
  errors << who
         << ": no --device: the frames go to the virtual dome in this "
            "program; no serial port is used\n";
}

void remindNoAcknowledgement(const Options &options, const Capabilities &caps,
                             std::ostream &out) {
  // Without a device the frames went to the virtual dome, and there is no wiring to look at.
  if (options.device.empty() || options.quiet)
    return;
  out << "ptzhost: " << options.device
      << ": a dome sends no acknowledgement, so ptzhost cannot tell whether "
         "it obeyed.\nIf it does not move: A and B swapped, the dome set to "
         "another protocol or baud rate\n(it takes the P protocol at "
      << (options.line.empty() ? caps.interfaceSettings : options.line)
      << "), or to another address. See Troubleshooting in README.md.\n";
}

bool BenchLine::open(const Driver &driver, std::ostream &out,
                     std::ostream &errors, int &status, bool tellRate) {
  // The sink must come first, as the session is built over it. After a false return there is no
  // line to use: sink(), session(), selectCamera() and end() need an open that succeeded.
  sink_ = openLine(options_, caps_, errors, status, tellRate);
  if (sink_ == nullptr)
    return false;
  session_ = std::make_unique<Session>(driver.api(), *sink_);
  // The printer keeps a reference to out, so out must outlive the session.
  if (!options_.quiet)
    session_->onFrame = printFrames(options_, out);
  return true;
}

// --settings takes precedence over an address; without either, initialAddress falls back to the
// document's default.
bool BenchLine::selectCamera(std::string &error) {
  return options_.hasSettings
             ? session_->selectSettings(options_.settings, error)
             : session_->selectAddress(initialAddress(options_, caps_), error);
}

int BenchLine::end(int status, std::ostream &errors, bool remind) {
  Session &session = *session_;
  std::string error;
  // The stop goes out first, while the line can still carry it. A line failure is looked at only
  // when the stop succeeded, so that one failure is not reported twice.
  if (!session.stopAll(error)) {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  } else if (session.lineFailed()) {
    errors << "ptzhost: " << session.lineError() << "\n";
    status = kExitFailed;
  }
  // Draining makes sense only on a line that still works; a failed one would add a second error
  // for the same cause.
  if (!session.lineFailed() && !sink_->finish(error)) {
    errors << "ptzhost: " << error << "\n";
    status = kExitFailed;
  }
  // A stop signal ended the run, whatever else went wrong on the way out.
  if (platform::stopSignal() != 0)
    status = common::exitAfterSignal(platform::stopSignal());
  // The reminder is about frames that left the program, so a failed line goes without it. It is
  // written to errors, which keeps out for the frames alone.
  if (!session.lineFailed() && remind)
    remindNoAcknowledgement(options_, caps_, errors);
  return status;
}

std::function<void(const SentFrame &)> printFrames(const Options &options,
                                                   std::ostream &out) {
  using Clock = std::chrono::steady_clock;
  // timestamps is copied, so options may go away before the printer does. start is taken here, so
  // the stamps count from the call of printFrames and not from the first frame.
  return [&out, timestamps = options.timestamps,
          start = Clock::now()](const SentFrame &frame) {
    if (timestamps)
      out << ptzdome::stamp(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                start)
              .count());
    // addressed() and line() get no length and read a whole frame, so any other count is printed
    // as plain hex and goes no further.
    if (frame.count != PTZDOME_FRAME_SIZE) {
      out << ptzdome::hex(frame.bytes, frame.count) << "  not a frame ("
          << frame.count << " bytes)" << std::endl;
      return;
    }
    // The address goes with the timestamps alone; the plain listing leaves it out.
    if (timestamps)
      out << ptzdome::addressed(frame.bytes);
    out << ptzdome::line(frame.bytes, frame.state) << std::endl;
  };
}

} // namespace ptzhost
