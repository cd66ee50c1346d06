// The line a run of the bench host drives, and what it says about it: the
// serial port or the virtual dome (and that it is the virtual dome), each
// frame as it goes out, and the reminder that a dome never answers.
#ifndef PTZHOST_BENCH_LINE_H
#define PTZHOST_BENCH_LINE_H

#include "bench.h"
#include "session.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace ptzhost {

// The line's settings: --line, else the capabilities document's. False
// with the message printed when the document's do not read.
bool lineSettings(const Options &options, const Capabilities &caps,
                  LineSettings &out, std::ostream &errors);

// A rate other than the document's, said once on errors (but for --quiet):
// a dome set as the document says would not hear it. which: the line, as
// the message names it.
void sayRate(const Options &options, const Capabilities &caps,
             const LineSettings &line, std::ostream &errors,
             const std::string &which = "the line");

// The line that the options name (a serial port or a device server), set
// up as lineSettings says, or the virtual dome when they name none, which
// is then said on errors (but for --quiet), as is a rate other than the
// document's when sayRate. From here on a stop signal ends the run in order
// (platform::watchStopSignals). Null when the port cannot be used, with the
// message printed and status set: kExitUsage for the document's line
// settings, kExitFailed for a port that did not open.
std::unique_ptr<FrameSink> openLine(const Options &options,
                                    const Capabilities &caps,
                                    std::ostream &errors, int &status,
                                    bool tellRate = true);

// That the frames go to the virtual dome in this program, not to a line;
// `who` is the program as its messages name it.
void sayVirtualDome(const std::string &who, std::ostream &errors);

// With a serial port (but for --quiet): a dome never answers, so nothing
// here shows that it obeyed; and what to look at when it does not move.
void remindNoAcknowledgement(const Options &options, const Capabilities &caps,
                             std::ostream &out);

// A run of the bench host on the line: the line as openLine opens it, a
// session over it whose frames are printed as printFrames prints them (but
// for --quiet), and the end that every run has.
class BenchLine {
public:
  BenchLine(const Options &options, const Capabilities &caps)
      : options_(options), caps_(caps) {}

  // Opens the line; false with the message printed and status set.
  // tellRate: say a rate other than the document's (openLine).
  bool open(const Driver &driver, std::ostream &out, std::ostream &errors,
            int &status, bool tellRate = true);
  FrameSink &sink() { return *sink_; }
  Session &session() { return *session_; }
  // The camera the options name: --settings, --address or the default.
  bool selectCamera(std::string &error);

  // The end: the safety rule, the line drained, the reminder (unless
  // remind is false: another line follows). Returns status, or kExitFailed
  // when a stop or the line failed (said here, with the line's error), or
  // 128+N after stop signal N.
  int end(int status, std::ostream &errors, bool remind = true);

private:
  const Options &options_;
  const Capabilities &caps_;
  std::unique_ptr<FrameSink> sink_;
  std::unique_ptr<Session> session_;
};

// Prints each frame as it goes out, a line at a time even to a pipe: its
// bytes and meaning, with the virtual dome its state, and with
// --timestamps the milliseconds since now and its camera's address first.
std::function<void(const SentFrame &)> printFrames(const Options &options,
                                                   std::ostream &out);

} // namespace ptzhost

#endif
