// ptzdome: the virtual dome on a line. Reads frames from a serial port, a
// pseudo-terminal or the network, obeys them, and prints each with the
// dome's state.
#include "command_line.h"
#include "dome_json.h"
#include "escaped_output.h"
#include "line.h"
#include "listen.h"
#include "monitor.h"
#include "psp_version.h"
#include "ptzdome.h"
#include "ptzdome_text.hpp"
#include "stop_signal.h"
#include "tool_rules.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using common::kExitFailed;
using common::kExitOk;

// The line's settings unless --line says otherwise: the driver's
// capabilities document declares these for the camera.
constexpr const char *kDefaultLine = "4800,8N1";

struct Arguments {
  std::string device;
  bool pty = false;
  std::string listen; // tcp://HOST:PORT
  int connectTimeoutMs = platform::NetworkLineOptions{}.connectTimeoutMs;
  std::int32_t address = 0; // configured address, 0 for all
  bool json = false;
  bool monitor = false;
  std::string lineText = kDefaultLine; // --line
  platform::LineSettings line;         // as lineText says
  int summaryMs = 0;                   // --summary; 0 for only at the end
  std::string log;                     // --log FILE, appended to
  bool clock = false;                  // --clock
};

// The monitor's own options, which only it takes.
void addMonitorOptions(CLI::App &app, CLI::Option *monitor, Arguments &args) {
  const std::vector<CLI::Option *> options = {
      common::addSeconds(app, "--summary", args.summaryMs,
                         "with --monitor, print the counts per address every "
                         "SECONDS too, not only at the end"),
      app.add_option("--log", args.log,
                     "with --monitor, append every line to FILE as well")
          ->type_name("FILE"),
      app.add_flag("--clock", args.clock,
                   "with --monitor, stamp the lines with the wall-clock time "
                   "(RFC 3339, UTC, milliseconds) instead of the time since "
                   "the start"),
  };
  for (CLI::Option *option : options)
    option->needs(monitor);
}

// Reads the command line into args; see common::parse for what it returns.
std::optional<int> readArguments(int argc, char **argv, Arguments &args) {
  CLI::App app("A virtual Pelco Spectra dome: reads P-protocol frames from "
               "the line, obeys them (pan, tilt, zoom, focus, iris, presets, "
               "aux 1-8, the menu) and prints each frame with what it means "
               "and the dome's state.",
               "ptzdome");
  common::setUp(app, PSP_VERSION_LINE("ptzdome"));
  CLI::Option *device = common::addDevice(
      app, args.device,
      "listen on a serial port (e.g. /dev/ttyUSB0), or read from a serial "
      "device server's port: tcp://HOST:PORT (raw TCP) or rfc2217://HOST:PORT "
      "(which also sets the port up as --line says)");
  CLI::Option *pty =
      app.add_flag("--pty", args.pty,
                   "open a pseudo-terminal pair and print the path of its far "
                   "end on the first line, for ptzhost --device PATH");
  CLI::Option *listen = app.add_option(
      "--listen", args.listen,
      "be the far end of a raw TCP line: listen at tcp://HOST:PORT (port 0: "
      "any free one) and read from one connection at a time; the address is "
      "printed on the first line");
  listen->type_name("URL");
  common::alternatives(app, {device, pty, listen}, true);
  common::addConnectTimeout(app, args.connectTimeoutMs,
                            "how long a device server may take to answer "
                            "while --device connects");
  CLI::Option *address = common::addAddress(
      app, args.address,
      "answer the camera at configured address N only (default: every "
      "address, one dome each)");
  CLI::Option *json = app.add_flag(
      "--json", args.json,
      "one JSON object a line: accepted frames with their bytes, address, "
      "command and the dome's state; rejected bytes with the reason");
  CLI::Option *monitor = app.add_flag(
      "--monitor", args.monitor,
      "watch a bus as a monitor, no dome: each frame with its time in ms, "
      "its address and meaning, D-protocol frames, each rejected run of "
      "bytes with the reason, a hint when the bytes look like another rate; "
      "the counts per address when it ends");
  monitor->excludes(address)->excludes(json);
  addMonitorOptions(app, monitor, args);
  common::addLine(app, args.lineText, platform::lineSettingsProblem,
                  std::string("baud rate, data bits, parity, stop bits "
                              "(default ") +
                      kDefaultLine +
                      "); a virtual dome on --pty takes only the bytes "
                      "sent at this rate");
  app.footer("It never writes to the line, so on a second adapter wired to "
             "the bus it\nwatches what the host sends without disturbing "
             "it.\nRuns until interrupted or terminated (exit 0); exit 1 when "
             "the line does not\nopen or fails (also a device server that "
             "refuses or drops the connection), 2 on\nbad arguments. With "
             "--listen, a connection that ends is no failure: the next one\nis "
             "read.\n");
  std::optional<int> status =
      common::parse(app, argc, argv, std::cout, std::cerr);
  std::string unused; // checked as it was read
  platform::parseLineSettings(args.lineText, args.line, unused);
  return status;
}

using Clock = std::chrono::steady_clock;

// Milliseconds since the program began to listen: the domes' clock, and
// the monitor's time stamps.
std::int64_t msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                               start)
      .count();
}

struct Printer {
  ptzdome_bus *bus;
  bool json;
  Clock::time_point start;

  std::int64_t now() const { return msSince(start); }

  static void onFrame(void *user, const std::uint8_t *frame) {
    auto &self = *static_cast<Printer *>(user);
    const ptzdome_dome *dome = ptzdome_bus_apply(self.bus, frame, self.now());
    if (self.json) {
      std::cout << ptzdome::frameEvent(frame, dome).dump() << std::endl;
      return;
    }
    std::cout << ptzdome::line(frame, ptzdome_dome_state(dome))
              << (dome == nullptr ? "  | not this dome's address" : "")
              << std::endl;
  }

  static void onReject(void *user, const std::uint8_t *bytes, std::size_t count,
                       ptzdome_reject reason) {
    auto &self = *static_cast<Printer *>(user);
    if (self.json) {
      std::cout << ptzdome::rejectEvent(bytes, count, reason).dump()
                << std::endl;
      return;
    }
    std::cout << ptzdome::hex(bytes, count)
              << "  rejected: " << ptzdome_reject_text(reason) << std::endl;
  }

  // Bytes that came with framing errors: sent at another rate.
  void lineErrors(long count, const platform::LineSettings &line) const {
    if (json) {
      std::cout << nlohmann::json{{"event", "rejected"},
                                  {"count", count},
                                  {"reason", "framing errors"}}
                       .dump()
                << std::endl;
      return;
    }
    std::cout << count
              << " bytes  rejected: framing errors (sent at another rate "
                 "than this dome's "
              << line.baud << " baud?)" << std::endl;
  }
};

int fail(const std::string &message, int status) {
  std::cerr << "ptzdome: " << message << "\n";
  return status;
}

// Opens the line of --device, or the pseudo-terminal or the listener whose
// address it prints.
std::unique_ptr<platform::Line> openLine(const Arguments &args,
                                         std::string &error) {
  if (!args.listen.empty()) {
    std::string url = args.listen;
    auto line = ptzdome::listenAt(url, std::cerr, error);
    if (line != nullptr)
      std::cout << url << std::endl;
    return line;
  }
  if (!args.pty)
    return platform::openLine(args.device, args.line,
                              platform::connectWithin(args.connectTimeoutMs),
                              error);
  auto pty = std::make_unique<platform::PortLine<platform::SerialPort>>();
  std::string farEnd;
  if (!pty->port().openPseudoTerminal(args.line, farEnd, error))
    return nullptr;
  std::cout << farEnd << std::endl;
  return pty;
}

// What the listening loop tells besides the decoder's events.
struct Listener {
  std::function<void(long)> lineErrors; // bytes with framing errors
  int everyMs = 0;                      // 0: no tick
  std::function<void()> tick;           // every everyMs
};

// Feeds what the line brings to the decoder until stopped, or until nobody
// reads what is printed.
int listen(platform::Line &port, ptzdome_decoder *decoder,
           const Listener &listener) {
  int status = kExitOk;
  std::uint8_t buffer[256];
  std::string error;
  Clock::time_point next =
      Clock::now() + std::chrono::milliseconds(listener.everyMs);
  while (platform::stopSignal() == 0 && std::cout.good()) {
    if (platform::suspendRequested())
      platform::suspendNow(); // Ctrl-Z: a dome has nothing to stop first
    // Bounded: a wait on the network does not see a stop signal that came
    // just before it.
    const long n = port.read(buffer, sizeof buffer, 250, error);
    if (n < 0) {
      std::cerr << "ptzdome: " << error << "\n";
      status = kExitFailed;
      break;
    }
    ptzdome_decoder_feed(decoder, buffer, static_cast<std::size_t>(n));
    if (const long errors = port.takeLineErrors(); errors > 0)
      listener.lineErrors(errors);
    if (listener.everyMs > 0 && Clock::now() >= next) {
      listener.tick();
      next = Clock::now() + std::chrono::milliseconds(listener.everyMs);
    }
  }
  ptzdome_decoder_finish(decoder);
  return status;
}

// The monitor, its lines to standard output and the log (open, when
// there is one); the counts at the end, however the line ended.
int runMonitor(platform::Line &port, const Arguments &args,
               std::ofstream &log) {
  ptzdome::Monitor monitor({args.line, args.clock}, std::cout,
                           args.log.empty() ? nullptr : &log);
  ptzdome_decoder *decoder = ptzdome_decoder_new(
      ptzdome::Monitor::onFrame, ptzdome::Monitor::onReject, &monitor);
  const int status =
      listen(port, decoder,
             {[&monitor](long count) { monitor.lineErrors(count); },
              args.summaryMs, [&monitor] { monitor.summary(); }});
  ptzdome_decoder_free(decoder);
  monitor.summary();
  return status;
}

// The domes of the bus obey what the line brings, or the monitor shows it.
int run(platform::Line &port, const Arguments &args, std::ofstream &log) {
  if (args.monitor)
    return runMonitor(port, args, log);
  ptzdome_bus *bus = ptzdome_bus_new(
      args.address == 0 ? -1 : common::wireAddress(args.address));
  Printer printer{bus, args.json, Clock::now()};
  ptzdome_decoder *decoder =
      ptzdome_decoder_new(Printer::onFrame, Printer::onReject, &printer);
  const int status = listen(
      port, decoder,
      {[&printer, &args](long count) { printer.lineErrors(count, args.line); },
       0, nullptr});
  ptzdome_decoder_free(decoder);
  ptzdome_bus_free(bus);
  return status;
}

} // namespace

int main(int argc, char **argv) {
  common::showControlsEscaped(std::cerr);
  Arguments args;
  std::optional<int> status;
  try {
    status = readArguments(argc, argv, args);
  } catch (const std::exception &e) { // an option defined wrongly
    return fail(e.what(), kExitFailed);
  }
  if (status)
    return *status;
  // The log before the line, which prints its name when it opens.
  std::ofstream log;
  if (!args.log.empty()) {
    log.open(args.log, std::ios::app);
    if (!log)
      return fail("cannot open the log " + args.log + ": " +
                      std::strerror(errno),
                  kExitFailed);
  }
  platform::watchStopSignals();
  std::string error;
  const std::unique_ptr<platform::Line> line = openLine(args, error);
  if (line == nullptr)
    return fail(error, kExitFailed);
  return run(*line, args, log);
}
