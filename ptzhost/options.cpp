// The bench host's command line, defined once: the options shared by every
// subcommand, `info`, `serve` and its options, and the commands that follow.
#include "options.h"

#include "command_line.h"
#include "commands.h"
#include "driver_loader.h"
#include "psp_version.h"
#include "tool_rules.h"

#include <algorithm>
#include <ostream>

namespace ptzhost {
namespace {

const char *const kDescription =
    "Loads the camera driver, as a host application does, and sends the "
    "frames of the commands to a serial line or to the virtual dome. Prints "
    "each frame: its bytes, what it means and, with the virtual dome, the "
    "dome's state after it. Before it exits for any reason it can catch, it "
    "stops every camera that it left moving.";

const char *const kExitStatus =
    "Exit status: 0 done; 1 the line failed or the driver refused a command;\n"
    "2 bad arguments or script, or the driver did not load; 128+N after\n"
    "signal N (interrupt, terminate).\n";

void defineShared(CLI::App &app, Options &out) {
  app.add_option(
         "--driver", out.driver,
         "the driver library (default: " + hostcore::defaultDriverPath() + ")")
      ->type_name("PATH");
  CLI::Option *address = common::addAddress(
      app, out.address,
      "the camera's configured address, " + common::addressRange() +
          " (default: the capabilities document's default)");
  CLI::Option *settings =
      app.add_option("--settings", out.settings,
                     "the camera's settings text for zevdll_init, as it "
                     "stands")
          ->type_name("TEXT");
  // Both name the camera.
  address->excludes(settings);
  common::addDevice(app, out.device,
                    "the serial port (e.g. /dev/ttyUSB0), set up as the "
                    "capabilities document's <interface> says (default: the "
                    "virtual dome, in this program)");
  app.add_option("--script", out.script,
                 "read the commands from FILE; - for standard input")
      ->type_name("FILE");
  common::addQuiet(app, out.quiet, "print nothing but errors");
}

// serve's cameras: "N" or a range "N-M" of configured addresses, each
// time it is given (the one option that adds up rather than keeps its
// last value); an address already listed is not listed again.
bool readCameras(const std::string &text, std::vector<int> &cameras) {
  const std::size_t dash = text.find('-', 1);
  std::int32_t first = 0;
  std::int32_t last = 0;
  if (!common::parseInt32(text.substr(0, dash), first) ||
      (dash != std::string::npos &&
       !common::parseInt32(text.substr(dash + 1), last)))
    return false;
  if (dash == std::string::npos)
    last = first;
  if (!common::isAddress(first) || !common::isAddress(last) || first > last)
    return false;
  for (int address = first; address <= last; ++address)
    if (std::find(cameras.begin(), cameras.end(), address) == cameras.end())
      cameras.push_back(address);
  return true;
}

void addCameras(CLI::App &serve, std::vector<int> &cameras) {
  const CLI::Validator check(
      [range = common::addressRange()](std::string &text) {
        std::vector<int> ignored;
        return readCameras(text, ignored)
                   ? std::string()
                   : "expects N or N-M in " + range + ", not '" + text + "'";
      },
      "", "addresses");
  serve
      .add_option_function<std::vector<std::string>>(
          "--address",
          [&cameras](const std::vector<std::string> &texts) {
            for (const std::string &text : texts)
              readCameras(text, cameras);
          },
          "a camera's configured address, or a range of them N-M, in " +
              common::addressRange() +
              "; give it again for more cameras on the line")
      ->type_name("N|N-M")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)
      ->check(check);
}

CLI::App *defineServe(CLI::App &app, ServeArguments &serve) {
  CLI::App *sub = common::addSubcommand(
      app, "serve",
      "the web console: the driver's keypad, a joystick and the virtual "
      "dome's picture in a browser");
  sub->description(
      "Serves the web console: the keypad that the driver's capabilities "
      "document declares, a joystick, lens and preset controls, the frames "
      "sent and, with the virtual dome, its picture. Open the printed URL. "
      "The bench host's own --device, --address and --quiet apply too.");
  ptzconsole::ServeOptions &console = serve.console;
  sub->add_option_function<std::string>(
         "--listen",
         [&console](const std::string &text) {
           std::string error;
           if (!ptzconsole::parseListen(text, console, error))
             throw CLI::ValidationError(error); // it names --listen
         },
         "where to listen (default " + console.host + ":" +
             std::to_string(console.port) +
             "); any address but loopback needs the access token")
      ->type_name("HOST:PORT");
  CLI::Option *device = common::addDevice(
      *sub, serve.device, "drive the camera on this serial port");
  CLI::Option *virtualDome =
      sub->add_flag("--virtual", serve.virtualDome,
                    "drive the virtual dome, in this program (default)");
  common::alternatives(*sub, device, virtualDome, false);
  addCameras(*sub, serve.addresses);
  sub->add_option("--token", console.token,
                  "the access token (default: generated when needed, "
                  "printed with the URL)")
      ->type_name("T")
      ->check([](const std::string &token) {
        return token.empty() ? "must not be empty" : "";
      });
  common::addQuiet(*sub, console.quiet, "print nothing but errors and the URL");
  sub->footer("Every camera gets the all-stop frame when the server ends.\n");
  return sub;
}

// The commands are what CLI11 leaves: the words from the first one that is
// not an option, where "-40" is a number, or from "--". Anything else left
// is an option that the bench host does not know.
void takeCommands(const CLI::App &app, Options &out) {
  std::vector<std::string> words = app.remaining();
  if (!words.empty() && words.front() == "--") {
    words.erase(words.begin());
  } else if (!words.empty()) {
    const std::string &first = words.front();
    if (first.size() > 1 && first[0] == '-' &&
        (first[1] < '0' || first[1] > '9'))
      throw CLI::ExtrasError({first});
  }
  out.words = std::move(words);
}

} // namespace

std::optional<int> parseOptions(int argc, const char *const *argv, Options &out,
                                std::ostream &output, std::ostream &errors) {
  CLI::App app(kDescription, "ptzhost");
  common::setUp(app, PSP_VERSION_LINE("ptzhost"));
  // Options first; the first word that is none starts the commands.
  app.prefix_command();
  app.require_subcommand(0, 1);
  defineShared(app, out);
  const CLI::App *info = common::addSubcommand(
      app, "info", "show the models and the capabilities document");
  const CLI::App *serve = defineServe(app, out.serve);
  common::addUsageForm(app, "COMMAND [ARGS]... [COMMAND [ARGS]...]...");
  common::addUsageForm(app, "--script FILE");
  app.footer("Commands (as arguments, or one a line in a script; # starts a "
             "comment):\n" +
             hostcore::commandSummary() + "\n" + kExitStatus);
  app.final_callback([&app, &out] { takeCommands(app, out); });

  if (const std::optional<int> status =
          common::parse(app, argc, argv, output, errors))
    return status;
  out.hasSettings = app.count("--settings") > 0;
  if (app.got_subcommand(info))
    out.run = Options::Run::info;
  else if (app.got_subcommand(serve))
    out.run = Options::Run::serve;
  else if (out.words.empty() && out.script.empty()) {
    errors << app.help();
    return kExitUsage;
  }
  return std::nullopt;
}

} // namespace ptzhost
