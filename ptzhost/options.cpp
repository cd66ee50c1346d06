// Parsing the bench host's options.
#include "bench.h"

#include "commands.h"
#include "driver_loader.h"

#include <cstring>

namespace ptzhost {

bool parseOptions(int argc, char **argv, Options &out, std::string &error) {
  int i = 1;
  // The value of an option given as "--name VALUE" or "--name=VALUE".
  const auto value = [&](const char *name, std::string &into) {
    const std::size_t length = std::strlen(name);
    const char *arg = argv[i];
    if (std::strncmp(arg, name, length) != 0)
      return false;
    if (arg[length] == '=') {
      into = arg + length + 1;
      return true;
    }
    if (arg[length] != '\0')
      return false;
    if (i + 1 >= argc) {
      error = std::string(name) + " needs a value";
      return true;
    }
    into = argv[++i];
    return true;
  };
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string text;
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-h"))
      break; // the first command; "-40" is a number, not an option
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--quiet") {
      out.quiet = true;
    } else if (value("--driver", out.driver) || value("--device", out.device) ||
               value("--script", out.script)) {
    } else if (value("--settings", out.settings)) {
      out.hasSettings = true;
    } else if (value("--address", text)) {
      std::int32_t address = 0;
      if (error.empty() && (!parseInt32(text, address) ||
                            address < kMinAddress || address > kMaxAddress))
        error = "--address takes " + std::to_string(kMinAddress) + ".." +
                std::to_string(kMaxAddress) + ", not '" + text + "'";
      out.address = address;
    } else {
      error = "unknown option '" + arg + "'";
    }
    if (!error.empty())
      return false;
  }
  if (out.hasSettings && out.address != 0) {
    error = "--address and --settings both name the camera: give one";
    return false;
  }
  out.words.assign(argv + i, argv + argc);
  return true;
}

std::string usage() {
  return "usage: ptzhost [OPTIONS] info\n"
         "       ptzhost [OPTIONS] serve [--listen HOST:PORT] [--virtual] [--token T]\n"
         "       ptzhost [OPTIONS] COMMAND [ARGS]... [COMMAND [ARGS]...]...\n"
         "       ptzhost [OPTIONS] --script FILE\n"
         "\n"
         "Loads the camera driver, as a host application does, and sends the\n"
         "frames of the commands to a serial line or to the virtual dome.\n"
         "Prints each frame: its bytes, what it means and, with the virtual\n"
         "dome, the dome's state after it. Before it exits for any reason it\n"
         "can catch, and before Ctrl-Z suspends it, it stops every camera that\n"
         "it left moving.\n"
         "\n"
         "  info                show the models and the capabilities document\n"
         "  serve               the web console: the driver's keypad, a joystick\n"
         "                      and the virtual dome's picture in a browser\n"
         "\n"
         "Commands (as arguments, or one a line in a script; # starts a comment):\n" +
         commandSummary() +
         "\n"
         "Options:\n"
         "  --driver PATH       the driver library (default: " +
         defaultDriverPath() +
         ")\n"
         "  --address N         the camera's configured address, 1..256\n"
         "                      (default: the capabilities document's default)\n"
         "  --settings TEXT     the camera's settings text for zevdll_init, as it stands\n"
         "  --device PATH       the serial port (e.g. /dev/ttyUSB0), set up as the\n"
         "                      capabilities document's <interface> says\n"
         "                      (default: the virtual dome, in this program)\n"
         "  --script FILE       read the commands from FILE; - for standard input\n"
         "  --quiet             print nothing but errors\n"
         "  --help, --version\n"
         "\n"
         "Exit status: 0 done; 1 the line failed or stalled, or the driver refused\n"
         "a command; 2 bad arguments or script, or the driver did not load; 128+N\n"
         "after stop signal N (hang-up, interrupt, quit, terminate and the like).\n"
         "After Ctrl-Z and SIGCONT nothing moves again: a wait takes the time it\n"
         "had left, and the commands go on.\n";
}

} // namespace ptzhost
