// ptzdome: the virtual dome on a line. Reads frames from a serial port or a
// pseudo-terminal, obeys them, and prints each with the dome's state.
#include "dome_json.h"
#include "psp_version.h"
#include "ptzdome.h"
#include "ptzdome_text.hpp"
#include "serial_port.h"
#include "stop_signal.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// The line's settings unless --line says otherwise: the driver's
// capabilities document declares these for the camera.
constexpr const char *kDefaultLine = "4800,8N1";

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char *const kUsage =
    "usage: ptzdome (--device PATH | --pty) [--address N] [--json] [--line SETTINGS]\n"
    "\n"
    "A virtual Pelco Spectra dome: reads P-protocol frames from the line,\n"
    "obeys them (pan, tilt, zoom, focus, iris, presets, aux 1-8, the menu)\n"
    "and prints each frame with what it means and the dome's state.\n"
    "\n"
    "  --device PATH    listen on a serial port (e.g. /dev/ttyUSB0)\n"
    "  --pty            open a pseudo-terminal pair and print the path of its\n"
    "                   far end on the first line, for ptzhost --device PATH\n"
    "  --address N      answer the camera at configured address N only\n"
    "                   (default: every address, one dome each)\n"
    "  --json           one JSON object a line: accepted frames with their\n"
    "                   bytes, address, command and the dome's state; rejected\n"
    "                   bytes with the reason\n"
    "  --line SETTINGS  baud rate, data bits, parity, stop bits (default 4800,8N1)\n"
    "  --help, --version\n"
    "\n"
    "Runs until interrupted or terminated (exit 0); exit 1 when the line fails,\n"
    "2 on bad arguments.\n";

struct Printer {
  ptzdome_bus *bus;
  bool json;
  std::chrono::steady_clock::time_point start;

  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  }

  static void onFrame(void *user, const std::uint8_t *frame) {
    auto &self = *static_cast<Printer *>(user);
    const ptzdome_dome *dome = ptzdome_bus_apply(self.bus, frame, self.now());
    if (self.json) {
      std::cout << ptzdome_json::frameEvent(frame, dome).dump() << std::endl;
      return;
    }
    std::cout << ptzdome_text::line(frame, ptzdome_dome_state(dome))
              << (dome == nullptr ? "  | not this dome's address" : "")
              << std::endl;
  }

  static void onReject(void *user, const std::uint8_t *bytes, std::size_t count,
                       ptzdome_reject reason) {
    auto &self = *static_cast<Printer *>(user);
    if (self.json) {
      std::cout << ptzdome_json::rejectEvent(bytes, count, reason).dump()
                << std::endl;
      return;
    }
    std::cout << ptzdome_text::hex(bytes, count)
              << "  rejected: " << ptzdome_reject_text(reason) << std::endl;
  }
};

int fail(const std::string &message, int status) {
  std::cerr << "ptzdome: " << message << "\n";
  return status;
}

} // namespace

int main(int argc, char **argv) {
  std::string device;
  std::string line = kDefaultLine;
  bool pty = false;
  bool json = false;
  int address = -1; // wire address, -1 for all
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << PSP_VERSION_LINE("ptzdome") << "\n";
      return 0;
    }
    if (arg == "--pty") {
      pty = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--device" && hasValue) {
      device = argv[++i];
    } else if (arg == "--line" && hasValue) {
      line = argv[++i];
    } else if (arg == "--address" && hasValue) {
      char *end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 1 || n > 256)
        return fail(std::string("--address takes 1..256, not '") + argv[i] +
                        "'",
                    kExitUsage);
      address = static_cast<int>(n - 1);
    } else {
      return fail("bad argument '" + arg + "' (try ptzdome --help)",
                  kExitUsage);
    }
  }
  if (pty == !device.empty())
    return fail("give --device PATH or --pty (try ptzdome --help)", kExitUsage);

  platform::LineSettings settings;
  std::string error;
  if (!platform::parseLineSettings(line, settings, error))
    return fail(error, kExitUsage);

  platform::watchStopSignals();
  platform::SerialPort port;
  if (pty) {
    std::string farEnd;
    if (!port.openPseudoTerminal(settings, farEnd, error))
      return fail(error, kExitFailed);
    std::cout << farEnd << std::endl;
  } else if (!port.open(device, settings, error)) {
    return fail(error, kExitFailed);
  }

  ptzdome_bus *bus = ptzdome_bus_new(address);
  Printer printer{bus, json, std::chrono::steady_clock::now()};
  ptzdome_decoder *decoder =
      ptzdome_decoder_new(Printer::onFrame, Printer::onReject, &printer);
  int status = 0;
  std::uint8_t buffer[256];
  // Runs until stopped, or until nobody reads what it prints.
  while (platform::stopSignal() == 0 && std::cout.good()) {
    if (platform::suspendRequested())
      platform::suspendNow(); // Ctrl-Z: a dome has nothing to stop first
    const long n = port.read(buffer, sizeof buffer, -1, error);
    if (n < 0) {
      std::cerr << "ptzdome: " << error << "\n";
      status = kExitFailed;
      break;
    }
    ptzdome_decoder_feed(decoder, buffer, static_cast<std::size_t>(n));
  }
  ptzdome_decoder_finish(decoder);
  ptzdome_decoder_free(decoder);
  ptzdome_bus_free(bus);
  return status;
}
