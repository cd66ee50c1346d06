// The bench host's command line, defined once: the options shared by every
// subcommand, `info`, `serve` and its options, and the commands that follow.
#include "options.h"

#include "camera_id.h"
#include "command_line.h"
#include "commands.h"
#include "display_text.h"
#include "driver_loader.h"
#include "host_port.h"
#include "psp_version.h"
#include "script_file.h"
#include "serial_port.h"
#include "serve_token.h"
#include "settings_check.h"
#include "tool_rules.h"

#include <algorithm>
#include <ostream>

namespace ptzhost {
namespace {

// Builds the CLI11 parser of the bench host and fills one Options from the command line.
// parseOptions drives it: the define functions bind options to fields of that Options by
// reference, the parse writes through those references, and takeCommands then collects the words
// that are left as commands. Options whose text needs reading have a check that reads into a
// throwaway value and a callback that reads the same text again into the real one, so refused text
// does not reach the result. Help texts quote defaults from the Options as it stands before the
// parse, so it must hold them by then.
const char *const kDescription =
    "Loads the camera driver, as a host application does, and sends the "
    "frames of the commands to a serial line or to the virtual dome. Prints "
    "each frame: its bytes, what it means and, with the virtual dome, the "
    "dome's state after it. Before it exits for any reason it can catch, and "
    "before Ctrl-Z suspends it, it stops every camera that it left moving. "
    "On a device server's line the frames leave at the far port's speed, so "
    "a wait is time on the line; when the connection drops, the stops go out "
    "on a new one.";

const char *const kExitStatus =
    "Exit status: 0 done; 1 the line did not open, failed or stalled (a device\n"
    "server refused, did not answer or dropped the connection), or the driver\n"
    "refused a command; 2 bad arguments or script, or the driver did not load;\n"
    "128+N after stop signal N (hang-up, interrupt, quit, terminate and the\n"
    "like).\n"
    "After Ctrl-Z and SIGCONT nothing moves again: a wait takes the time it\n"
    "had left, and the commands go on.\n";

// One text for two options, the bench host's and serve's, which write the same variable.
const char *const kConnectTimeout =
    "how long a device server may take to answer while the line opens: to "
    "connect, and each RFC 2217 setting";

// --line, on the bench host and on each subcommand that opens a line.
void addLine(CLI::App &app, std::string &line) {
  // The word and its problem are judged by platform::lineSettingsProblem, so the same rule holds
  // wherever --line is accepted: before the subcommand, and after serve, identify or jog.
  common::addLine(app, line, platform::lineSettingsProblem,
                  "the line's baud rate, data bits, parity and stop bits, "
                  "e.g. 9600,8N1 (default: the capabilities document's "
                  "<interface> settings); frames are paced at that rate");
}

// The options are bound to the fields of out, not copied at the end, so out must outlive the
// parse. A field whose option is not given keeps the value it came with.
void defineShared(CLI::App &app, Options &out) {
  app.add_option(
         "--driver", out.driver,
         "the driver library (default: " + hostcore::defaultDriverPath() + ")")
      ->type_name("PATH");
  CLI::Option *address = common::addAddress(
      app, out.address,
      "the camera's configured address, " + common::addressRange() +
          " (default: the capabilities document's default)");
  // The text is checked while the command line is parsed, so a bad one is refused as a usage error
  // before main loads the driver.
  CLI::Option *settings =
      app.add_option("--settings", out.settings,
                     "the camera's settings text for zevdll_init, as it "
                     "stands; its address elements must give an address " +
                         common::addressRange())
          ->type_name("TEXT")
          ->check(settingsProblem, "", "settings");
  // Both name the camera.
  address->excludes(settings);
  common::addDevice(app, out.device,
                    "the serial port (e.g. /dev/ttyUSB0, COM3; `ptzhost ports` "
                    "lists them), or a serial device "
                    "server's port as tcp://HOST:PORT (raw TCP) or "
                    "rfc2217://HOST:PORT, set up as the capabilities "
                    "document's <interface> says (default: the virtual dome, "
                    "in this program)");
  addLine(app, out.line);
  common::addConnectTimeout(app, out.connectTimeoutMs, kConnectTimeout);
  // The shift turns bytes into whole MiB for the help text, rounding down: 1048576 >> 20 is 1. A
  // limit that is not a whole number of MiB would be shown too small.
  app.add_option("--script", out.script,
                 "read the commands from FILE, a regular file of at most " +
                     std::to_string(kMaxScriptBytes >> 20) +
                     " MiB; - for standard input")
      ->type_name("FILE");
  common::addQuiet(app, out.quiet, "print nothing but errors");
  app.add_flag("--timestamps", out.timestamps,
               "begin each frame's line with the milliseconds since the run "
               "began and the camera's address");
}

// serve's cameras: "N" or a range "N-M" of configured addresses, each
// time it is given (the one option that adds up rather than keeps its
// last value); an address already listed is not listed again.
bool readCameras(const std::string &text, std::vector<int> &cameras) {
  // The search starts at the second character, so a leading minus is not taken for the range's
  // dash: "-5" goes to parseInt32 whole, while "3-7" splits at index 1 into 3 and 7.
  const std::size_t dash = text.find('-', 1);
  std::int32_t first = 0;
  std::int32_t last = 0;
  // Without a dash, substr(0, npos) is the whole text and the second number is not read.
  if (!common::parseInt32(text.substr(0, dash), first) ||
      (dash != std::string::npos &&
       !common::parseInt32(text.substr(dash + 1), last)))
    return false;
  // A single address is a range of one: "5" becomes 5 to 5, and the loop below needs no case of
  // its own for it.
  if (dash == std::string::npos)
    last = first;
  // Both ends are checked before anything is added, so a refused text leaves cameras as it was,
  // and the loop cannot run beyond the address range. A reversed range such as 7-3 is refused, not
  // swapped.
  if (!common::isAddress(first) || !common::isAddress(last) || first > last)
    return false;
  // Addresses keep the order in which they were first given. With 1, 2, 3 already listed, "2-5"
  // skips 2 and 3 and appends 4 and 5.
  for (int address = first; address <= last; ++address)
    if (std::find(cameras.begin(), cameras.end(), address) == cameras.end())
      cameras.push_back(address);
  return true;
}

// Used by serve and by jog, each with its own list and its own end to the help text. The callback
// keeps a reference to cameras, so the list must live until the parse is over.
void addCameras(CLI::App &sub, std::vector<int> &cameras,
                const std::string &more) {
  // The range text is captured by value because CLI11 keeps the check and calls it during the
  // parse, after this function has returned.
  const CLI::Validator check(
      [range = common::addressRange()](std::string &text) {
        std::vector<int> ignored;
        // CLI11 takes an empty string from a check as acceptance and any other text as the error
        // to show.
        return readCameras(text, ignored)
                   ? std::string()
                   : "expects N or N-M in " + range + ", not '" + text + "'";
      },
      "", "addresses");
  // CLI11 checks the texts before it calls the callback, which is why the callback can ignore what
  // readCameras returns. TakeAll gathers the values of repeated options, and
  // allow_extra_args(false) lets each --address take one value: otherwise a list option would go
  // on to swallow the words that follow it.
  sub.add_option_function<std::vector<std::string>>(
         "--address",
         [&cameras](const std::vector<std::string> &texts) {
           for (const std::string &text : texts)
             readCameras(text, cameras);
         },
         "a camera's configured address, or a range of them N-M, in " +
             common::addressRange() + "; " + more)
      ->type_name("N|N-M")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)
      ->check(check);
}

#if PSP_WITH_TLS
void defineTls(CLI::App &sub, ServeArguments &serve) {
  CLI::Option *cert =
      sub.add_option("--tls-cert", serve.tlsCert,
                     "serve HTTPS (and the control socket and ONVIF over "
                     "it) with this certificate, PEM, its chain after it")
          ->type_name("FILE");
  CLI::Option *key = sub.add_option("--tls-key", serve.tlsKey,
                                    "the certificate's private key, PEM")
                         ->type_name("FILE");
  // Needed in both directions, so that a certificate without its key is refused, and a key without
  // its certificate too.
  cert->needs(key);
  key->needs(cert);
  // Excluding both files leaves three choices: a certificate with its key, the self-signed pair,
  // or no TLS option at all.
  sub.add_flag("--tls-self-signed", serve.tlsSelfSigned,
               "serve HTTPS with a key and certificate made for this machine "
               "on the first start (in tls/ in the state folder: the "
               "configuration's, else $XDG_STATE_HOME/ptzhost, else "
               "~/.local/state/ptzhost) and kept; their SHA-256 fingerprint "
               "is printed")
      ->excludes(cert)
      ->excludes(key);
}
#endif
// --name ID=NAME, once per camera: its name on the page's switcher and as
// its ONVIF profile's. The id is the camera's address on the first line.
bool readName(const std::string &text, std::map<int, std::string> &names,
              std::string &why) {
  // The first equals sign splits the text, so a name may contain more of them: "5=a=b" is id 5
  // with the name "a=b".
  const std::size_t equals = text.find('=');
  std::int32_t id = 0;
  // The order of the tests matters: there must be an equals sign before the text ahead of it is
  // cut out, and id must have been read before its line and address are worked out from it.
  if (equals == std::string::npos ||
      !common::parseInt32(text.substr(0, equals), id) ||
      common::lineIndexOf(id) < 0 ||
      !common::isAddress(common::addressOf(id))) {
    why = "expects ID=NAME, the camera's id: its address (" +
          common::addressRange() + ") on the first line, " +
          std::to_string(common::kLineIdStride) +
          " times N plus its address on line N, not '" + text + "'";
    return false;
  }
  const std::string name = text.substr(equals + 1);
  // why serves as the verdict as well as the message: it is empty when nameProblem finds nothing
  // wrong. The empty name is caught first, to have a message of its own.
  why = name.empty() ? "the name after '=' must not be empty"
                     : common::nameProblem(name, common::kMaxNameCharacters);
  if (!why.empty())
    return false;
  // Reached when the id and the name have both passed, so a refusal leaves names untouched. A
  // second name for the same id replaces the first.
  names[id] = name;
  return true;
}

// Works as addCameras does: the check tries each text on a throwaway map and reports why it
// failed, then the callback reads the accepted texts into names, with no failure left to report.
void addNames(CLI::App &sub, std::map<int, std::string> &names) {
  sub.add_option_function<std::vector<std::string>>(
         "--name",
         [&names](const std::vector<std::string> &texts) {
           std::string ignored;
           for (const std::string &text : texts)
             readName(text, names, ignored);
         },
         "a camera's name, on the page's switcher and as its ONVIF "
         "profile's name, by its id: its address on the first line, " +
             std::to_string(common::kLineIdStride) +
             "*N plus its address on line N; give it again for more "
             "cameras")
      ->type_name("ID=NAME")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](std::string &text) {
            std::map<int, std::string> ignored;
            std::string why;
            return readName(text, ignored, why) ? std::string() : why;
          },
          "", "name"));
}

// serve's --connect-timeout sets the bench host's.
CLI::App *defineServe(CLI::App &app, ServeArguments &serve, std::string &line,
                      int &connectTimeoutMs) {
  // line and connectTimeoutMs are the bench host's own variables, handed in by parseOptions, while
  // the device, the addresses and --quiet have fields of their own in serve, apart from the bench
  // host's. Whoever runs serve therefore has two places to look for those.
  CLI::App *sub = common::addSubcommand(
      app, "serve",
      "the web console: the driver's keypad, a joystick and the virtual "
      "dome's picture in a browser");
  sub->description(
      "Serves the web console: the keypad that the driver's capabilities "
      "document declares, a joystick, lens and preset controls, the frames "
      "sent and, with the virtual dome, its picture. Open the printed URL. "
      "The bench host's own --device, --line, --address, --connect-timeout "
      "and --quiet apply too.");
  // A short name for a part of serve. The lambdas below that capture it refer to the object
  // itself, so they stay valid after this function returns, as long as serve does.
  console::ServeOptions &console = serve.console;
  // The default in the help text is read from console now, before the parse, so host and port must
  // already hold their defaults here.
  sub->add_option_function<std::string>(
         "--listen",
         [&console](const std::string &text) {
           std::string error;
           if (!console::parseListen(text, console, error))
             throw CLI::ValidationError(error); // it names --listen
         },
         "where to listen (default " + console.host + ":" +
             std::to_string(console.port) +
             "); any address but loopback needs the access token")
      ->type_name("HOST:PORT");
  CLI::Option *device =
      common::addDevice(*sub, serve.device,
                        "drive the camera on this serial port or device server "
                        "(tcp://HOST:PORT, rfc2217://HOST:PORT)");
  CLI::Option *virtualDome =
      sub->add_flag("--virtual", serve.virtualDome,
                    "drive the virtual dome, in this program (default)");
  common::alternatives(*sub, device, virtualDome, false);
  // These two write where the bench host's --line and --connect-timeout write, so it makes no
  // difference to the result whether the option stands before or after the word serve.
  addLine(*sub, line);
  common::addConnectTimeout(*sub, connectTimeoutMs, kConnectTimeout);
  addCameras(*sub, serve.addresses,
             "give it again for more cameras on the line");
  addNames(*sub, serve.names);
  // The option is kept in a variable so that --token-file below can exclude it: the token comes
  // from the command line or from a file, not from both.
  CLI::Option *token =
      sub->add_option("--token", console.token,
                      std::string("the access token, seen by every user in "
                                  "the process list: rather $") +
                          kTokenVariable +
                          " or --token-file (default: generated when "
                          "needed, printed with the URL)")
          ->type_name("T")
          ->check([](const std::string &text) {
            return isTokenText(text) ? ""
                                     : "expects one character at least, none "
                                       "a control character";
          });
  sub->add_option("--token-file", serve.tokenFile,
                  "keep the access token in FILE, so that it survives "
                  "restarts: read from it, or made and written to it "
                  "(readable by its owner alone) when it is missing")
      ->type_name("FILE")
      ->excludes(token);
  sub->add_option("--host-name", console.hostNames,
                  "a name this server is reached by beside the machine's own "
                  "and its addresses (a DNS name, a proxy's), which the "
                  "requests' Host header may give; give it again for more")
      ->type_name("NAME")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false)
      ->check([](const std::string &name) {
        // The text has to parse as a host and leave the port negative; one that yields a port of 0
        // or more is refused, since the list holds names alone.
        common::HostPort read;
        std::string why;
        return common::parseHostPort(name, {true, false, false}, read, why) &&
                       read.port < 0
                   ? std::string()
                   : "expects a host name or address, not '" + name + "'";
      });
  // Kept so that --log-level can exclude it: --quiet stands for a log level itself, and the two
  // could contradict each other.
  CLI::Option *quiet = common::addQuiet(
      *sub, serve.quiet,
      "print nothing but errors and the URL: --log-level error");
  sub->add_option_function<std::string>(
         "--log-level",
         [&console](const std::string &text) {
           // A level that cannot be read is thrown as CLI11's own validation error, so it ends the
           // parse as a failed check would.
           if (!common::parseLogLevel(text, console.logLevel))
             throw CLI::ValidationError("--log-level",
                                        "expects " + common::logLevelChoices() +
                                            ", not '" + text + "'");
         },
         "what the log on standard error shows (default info: requests, "
         "held moves, the line and refusals; debug adds every frame, on "
         "standard output)")
      ->type_name(common::logLevelChoices())
      ->excludes(quiet);
#if PSP_WITH_TLS
  defineTls(*sub, serve);
#endif
#if PSP_WITH_ONVIF
  onvifhost::defineOptions(*sub, serve.onvif);
#endif
  sub->add_option("--config", serve.config,
                  "the gateway's configuration (TOML: listen address, lines "
                  "and their cameras, ONVIF, ...; examples/gateway.toml has "
                  "every key), or a bus map that identify --ask --map wrote; "
                  "the options given here take the place of its keys. Each "
                  "[[line]] is served, with its own pacing, loss and "
                  "reopening; with more than one, a line's options "
                  "(--device, --virtual, --line, --address, "
                  "--connect-timeout) are the file's alone")
      ->type_name("FILE");
  sub->add_flag("--check", serve.check,
                "read the options and the configuration, say what would be "
                "served and exit, opening nothing");
  sub->footer("Every camera gets the all-stop frame when the server ends, and "
              "before Ctrl-Z suspends it.\n\n"
              "Exit status: 128+N after stop signal N (hang-up, interrupt, "
              "terminate and the like); 1 a line failed or stalled; 2 bad "
              "arguments, or an address that cannot be bound.\n");
  return sub;
}

CLI::App *defineSend(CLI::App &app, std::vector<std::string> &frame) {
  CLI::App *sub = common::addSubcommand(
      app, "send", "send one raw frame, for what the commands do not cover");
  sub->description(
      "Sends one frame as it is given, not through the driver: 7 bytes in "
      "hex, to which the checksum is added, or 8 with the checksum checked. "
      "It must begin with the start byte A0 and have the end byte AF as its "
      "7th. A frame that sets the camera moving is followed by the all-stop "
      "frame, as at the end of every run. The bench host's --device, --line, "
      "--timestamps and --quiet apply.");
  // Having no leading dash, HEX is positional, and as a vector it takes several words: a frame
  // typed as seven separate bytes arrives as seven elements. At least one word is required. The
  // bytes themselves are not examined during the parse.
  sub->add_option("HEX", frame, "the frame's bytes, e.g. A0 00 00 03 00 21 AF")
      ->required();
  return sub;
}

// A number of milliseconds, 0 or more, read as every number of the bench
// host is (decimal, nothing else).
CLI::Option *addMilliseconds(CLI::App &app, const std::string &name,
                             std::int32_t &ms, const std::string &description) {
  // The callback runs after this function has returned, so it holds name by value, while ms is a
  // reference and must outlive the parse. The default in the help text is the value ms has now.
  // "0" is accepted and "-1" refused.
  return app
      .add_option_function<std::string>(
          name,
          [&ms, name](const std::string &text) {
            if (!common::parseInt32(text, ms) || ms < 0)
              throw CLI::ValidationError(
                  name, "expects milliseconds, 0 or more, not '" + text + "'");
          },
          description + " (default " + std::to_string(ms) + ")")
      ->type_name("MS");
}

// The subcommand's own --device, --line and --address, over the bench
// host's.
CLI::Option *defineLine(CLI::App &sub, Options &out,
                        const std::string &address) {
  // Writes the same fields of out as the shared options do, so identify reads its device and line
  // from one place wherever they were given. The address option is returned because the caller has
  // to set it against --from and --to.
  common::addDevice(sub, out.device,
                    "the serial port (default: the virtual dome, in this "
                    "program)");
  addLine(sub, out.line);
  return common::addAddress(sub, out.address, address);
}

// --rates 2400,4800,9600: the rates to scan, each read as --line reads one.
void addRates(CLI::App &sub, std::vector<int> &rates) {
  // Splits the text at its commas and stops at the first bad word. It captures nothing, so the
  // callback and the check below can each hold a copy.
  const auto read = [](const std::string &text, std::vector<int> &out) {
    std::string rest = text;
    // The loop ends after the word that has no comma behind it. For "2400,9600" the first pass
    // finds the comma at 4, adds 2400 and leaves "9600"; the second finds none, adds 9600 and
    // ends. A trailing comma leaves an empty last word, which is judged like the others.
    for (std::size_t comma = 0; comma != std::string::npos;) {
      comma = rest.find(',');
      std::int32_t rate = 0;
      platform::LineSettings ignored;
      std::string problem;
      const std::string word = rest.substr(0, comma);
      // The word is completed to a full line setting, "9600" to "9600,8N1", so that a rate passes
      // here on the same terms as in --line. parseInt32 comes first, as the rate is also needed as
      // a number.
      if (!common::parseInt32(word, rate) ||
          !platform::parseLineSettings(word + ",8N1", ignored, problem) ||
          rate <= 0)
        return false;
      // Added before the later words are judged, so a refused text can leave its first rates in
      // out. That is harmless for the check, which passes a throwaway list.
      out.push_back(rate);
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    return true;
  };
  sub.add_option_function<std::string>(
         "--rates",
         [&rates, read](const std::string &text) {
           // Emptied first, so the list holds the rates of this text and nothing from before. The
           // text has passed the check by now, so the result of read needs no look.
           rates.clear();
           read(text, rates);
         },
         "scan the addresses at each of these baud rates in turn, e.g. "
         "2400,4800,9600 (default: the line's one rate)")
      ->type_name("BAUD,...")
      ->check(CLI::Validator(
          [read](std::string &text) {
            std::vector<int> ignored;
            return read(text, ignored)
                       ? std::string()
                       : "expects baud rates separated by commas, not '" +
                             text + "'";
          },
          "", "rates"));
}

CLI::App *defineIdentify(CLI::App &app, Options &out) {
  CLI::App *sub = common::addSubcommand(
      app, "identify", "nudge the domes one address after another");
  sub->description(
      "For an installer who does not know a dome's address: for each address "
      "in turn it prints \"address N\", pans the camera there a little to "
      "the right and back, stops it and waits, so that whoever watches the "
      "domes sees which one moved at which address. With --address it "
      "repeats that one address until stopped (Ctrl-C). With --rates it "
      "scans at each rate in turn, the rate before each address (\"9600 "
      "address 5\"). With --ask it asks after each nudge whether a dome "
      "moved and for its name, and --map writes what it learnt. --quiet "
      "leaves only the address lines and the questions.");
  // Kept because the options that make sense for a walk over several addresses exclude it below.
  CLI::Option *address =
      defineLine(*sub, out,
                 "this one address, " + common::addressRange() +
                     ", again and again until stopped");
  // from, to and pause already hold their defaults here; the help texts below quote them.
  IdentifyArguments &identify = out.identify;
  CLI::Option *from = common::addAddress(
      *sub, identify.from,
      "the first address (default " + std::to_string(identify.from) + ")",
      "--from");
  CLI::Option *to = common::addAddress(
      *sub, identify.to,
      "the last address (default " + std::to_string(identify.to) + ")", "--to");
  // One address or a range, not both: "--address 5 --from 1" is refused rather than one of them
  // being quietly preferred.
  for (CLI::Option *range : {from, to})
    range->excludes(address);
  addMilliseconds(*sub, "--pause", identify.pause,
                  "the wait at each address after the dome stopped");
  addRates(*sub, identify.rates);
  CLI::Option *ask = sub->add_flag(
      "--ask", identify.ask,
      "after each nudge, ask whether a dome moved and for its name");
  // With --address the nudges repeat without end, so the questions belong to the walk over
  // addresses. As --map needs --ask, this rules out --map with --address too.
  ask->excludes(address);
  sub->add_option("--map", identify.map,
                  "with --ask, write the domes found to FILE (TOML: the line "
                  "settings, then each dome's address and name), anew after "
                  "each one")
      ->type_name("FILE")
      ->needs(ask);
  sub->footer("It ends with the all-stop frame to a camera that it left "
              "moving; Ctrl-C at\nany point does too, and keeps the map of "
              "what was found.\n");
  return sub;
}

CLI::App *defineJog(CLI::App &app, Options &out) {
  CLI::App *sub = common::addSubcommand(
      app, "jog", "drive the camera from the keyboard, in the terminal");
  sub->description(
      "Drives the camera from the keys of the terminal, one status line "
      "showing the camera, the last frame and its meaning, and the speed.\n"
      "Arrow keys pan and tilt while held: a move lasts the lease after the "
      "last key the terminal repeats (the first key of a move a little "
      "longer, until the terminal begins to repeat), then the all-stop. + "
      "and - zoom, n and f focus near and far, o and i open and close the "
      "iris, the same way. [ and ] change the speed. A number then g goes to "
      "that preset, a number then s stores it; p lists the stored presets "
      "by name (with --state). a then 1 to 4 switches an "
      "auxiliary output on or off. c, an address and Enter switch to that "
      "camera, Tab to the next one given with --address, the all-stop going "
      "to the old one first. Space stops. ? shows every key. q or Ctrl-C "
      "leaves with the all-stop. A line that is lost is opened again every "
      "second.");
  // The device and the line go to the same fields as the bench host's own options, but --address
  // does not: here it fills the list out.cameras, while the shared one sets the single
  // out.address.
  common::addDevice(*sub, out.device,
                    "the serial port (default: the virtual dome, in this "
                    "program)");
  addLine(*sub, out.line);
  addCameras(*sub, out.cameras,
             "the camera to drive first; give more (or a range N-M) for Tab "
             "to go through");
  // Zero passes the check as well, so whoever uses the lease must cope with a lease of no length.
  addMilliseconds(*sub, "--lease", out.lease,
                  "how long a move goes on after the last key");
#if PSP_WITH_ONVIF
  sub->add_option("--state", out.presetState,
                  "the gateway's state file (serve's --state): presets "
                  "stored here are kept in it, and p lists them by name")
      ->type_name("FILE");
#endif
  return sub;
}

// The commands are what CLI11 leaves: the words from the first one that is
// not an option, where "-40" is a number, or from "--". Anything else left
// is an option that the bench host does not know.
void takeCommands(const CLI::App &app, Options &out) {
  // A copy, so that the separator can be taken off without touching the parser.
  std::vector<std::string> words = app.remaining();
  // The separator is dropped when it comes first; one further on stays among the words.
  if (!words.empty() && words.front() == "--") {
    words.erase(words.begin());
  } else if (!words.empty()) {
    const std::string &first = words.front();
    // "-40" passes because a digit follows the minus, and "-x" or "--speed" is thrown as unknown.
    // The length test lets a lone "-" through and keeps first[1] within the word. Only the first
    // word is examined: a dash later on is left to whoever reads the commands.
    if (first.size() > 1 && first[0] == '-' &&
        (first[1] < '0' || first[1] > '9'))
      throw CLI::ExtrasError({first});
  }
  out.words = std::move(words);
}

// Lists the options that were really on the command line, which their values cannot show: a given
// value may equal the default. Each goes in under its first long name with the dashes put back;
// the positional HEX of send has no long name and is left out. The names are appended, so one
// given both before and after the subcommand appears twice.
void noteGiven(const CLI::App &app, std::vector<std::string> &given) {
  for (const CLI::Option *option : app.get_options())
    if (option->count() > 0 && !option->get_lnames().empty())
      given.push_back("--" + option->get_lnames().front());
}

} // namespace

// A returned value is an exit status and means that the run is over; nullopt means that out is
// ready to be acted on. out.run and out.serve.given are filled in either way.
std::optional<int> parseOptions(int argc, const char *const *argv, Options &out,
                                std::ostream &output, std::ostream &errors) {
  CLI::App app(kDescription, "ptzhost");
  common::setUp(app, PSP_VERSION_LINE("ptzhost"));
  // Options first; the first word that is none starts the commands.
  app.prefix_command();
  // None or one: with no subcommand the words are the commands to run, and two subcommands cannot
  // be combined.
  app.require_subcommand(0, 1);
  defineShared(app, out);
  // Ties each subcommand to the value that main switches on. A new subcommand needs a row here:
  // without it the words would parse, but out.run would stay as it was handed in and the choice
  // would be lost.
  const std::pair<const CLI::App *, Options::Run> runs[] = {
      {common::addSubcommand(app, "info",
                             "show the models and the capabilities document"),
       Options::Run::info},
      {common::addSubcommand(app, "ports",
                             "list the serial ports that --device can name"),
       Options::Run::ports},
      {defineServe(app, out.serve, out.line, out.connectTimeoutMs),
       Options::Run::serve},
      {defineJog(app, out), Options::Run::jog},
      {defineIdentify(app, out), Options::Run::identify},
      {defineSend(app, out.frame), Options::Run::send},
  };
  common::addUsageForm(app, "COMMAND [ARGS]... [COMMAND [ARGS]...]...");
  common::addUsageForm(app, "--script FILE");
  app.footer("Commands (as arguments, or one a line in a script; # starts a "
             "comment):\n" +
             hostcore::commandSummary() + "\n" + kExitStatus);
  // Runs inside the parse, once the options are read, so the ExtrasError that takeCommands throws
  // comes up through common::parse like CLI11's own errors. app and out are captured by reference,
  // which holds because the parse happens within this function.
  app.final_callback([&app, &out] { takeCommands(app, out); });

  const std::optional<int> status =
      common::parse(app, argc, argv, output, errors);
  // Noted even when the words are refused: serve logs the refusal.
  for (const auto &[sub, run] : runs)
    if (app.got_subcommand(sub)) {
      out.run = run;
      noteGiven(*sub, out.serve.given);
    }
  // The shared options belong to app and not to the subcommand, so they are noted in a second
  // call.
  noteGiven(app, out.serve.given);
  if (status)
    return status;
  // Asked of the parser and not of the text, as an empty out.settings cannot tell an option left
  // out from one given with an empty value.
  out.hasSettings = app.count("--settings") > 0;
  // Neither commands nor a script leaves nothing to do, so the help is shown as an error with the
  // usage status. The same happens when "--" was the one word left, since takeCommands has removed
  // it. Subcommands are exempt, as they need no words here.
  if (out.run == Options::Run::commands && out.words.empty() &&
      out.script.empty()) {
    errors << app.help();
    return kExitUsage;
  }
  return std::nullopt;
}

} // namespace ptzhost
