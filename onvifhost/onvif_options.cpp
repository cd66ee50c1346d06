// The ONVIF options of `ptzhost serve`, with their checks.
#include "onvif_options.h"

#include "command_line.h"
#include "display_text.h"
#include "host_port.h"

#include <algorithm>

namespace onvifhost {
namespace {

// Options that name the ONVIF users. The `--onvif-user` option is kept in a pointer because the
// two after it refer to it: the password file needs it, the users file excludes it. A command line
// thus names one user or a file of them, never both, and loadUsers can take the two cases in turn.
void defineUsers(CLI::App &serve, Arguments &arguments, CLI::Option *onvif) {
  CLI::Option *user =
      serve
          .add_option("--onvif-user", arguments.user,
                      std::string("the ONVIF user's name; the password from "
                                  "--onvif-password-file, else from $") +
                          kPasswordVariable)
          ->type_name("NAME")
          ->needs(onvif);
  // Needs `user` rather than `onvif`: since `--onvif-user` itself needs `--onvif`, both are
  // required in the end.
  common::refuseEmpty(
      serve
          .add_option("--onvif-password-file", arguments.passwordFile,
                      "the user's password: the file's first line (only its "
                      "owner may read the file)")
          ->type_name("FILE")
          ->needs(user),
      "file");
  common::refuseEmpty(serve
                          .add_option("--onvif-users", arguments.usersFile,
                                      "the ONVIF users, NAME:PASSWORD a line "
                                      "(only its owner may read the file)")
                          ->type_name("FILE")
                          ->needs(onvif)
                          ->excludes(user),
                      "file");
}

// Drops parsePort's reason, because parsePorts answers a bad part with one message that quotes the
// whole option text.
bool portOf(std::string_view text, int &port) {
  std::string why;
  return common::parsePort(text, {}, port, why);
}

// "FIRST-LAST", or one port.
bool addPorts(std::string_view part, std::vector<int> &ports) {
  // Without a dash, `dash` is npos: substr(0, npos) is the whole part, and the same text is read
  // again as `last`. So "8001" gives first = last = 8001 and adds one port, while "8001-8008" adds
  // eight. A range that runs backwards, such as "8008-8001", is refused.
  const std::size_t dash = part.find('-');
  int first = 0;
  int last = 0;
  if (!portOf(part.substr(0, dash), first) ||
      !portOf(dash == std::string_view::npos ? part.substr(0)
                                             : part.substr(dash + 1),
              last) ||
      last < first)
    return false;
  for (int port = first; port <= last; ++port)
    ports.push_back(port);
  return true;
}

} // namespace

// Works in three steps: split at the commas, look for duplicates, compare with the number of
// cameras. Order is kept throughout, since makeService pairs ports[i] with cameras[i]. On failure
// `ports` may already hold some of the values, so callers must use it only after true.
bool parsePorts(const std::string &text, std::size_t cameras,
                std::vector<int> &ports, std::string &error) {
  ports.clear();
  std::string_view rest = text;
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (!addPorts(rest.substr(0, comma), ports)) {
      error = "--onvif-ports: expected FIRST-LAST or PORT,PORT,..., each "
              "1 to 65535, not '" +
              text + "'";
      return false;
    }
    // The last part has no comma after it and ends the loop. A trailing comma, as in "8001,",
    // leaves an empty part that still goes through addPorts.
    if (comma == std::string_view::npos)
      break;
    rest.remove_prefix(comma + 1);
  }
  // Sorted in a copy, because sorting `ports` itself would give cameras the wrong ports. Equal
  // values become neighbours: "8001-8003,8002" sorts to 8001, 8002, 8002, 8003, and adjacent_find
  // stops at the pair.
  std::vector<int> sorted = ports;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    error = "--onvif-ports: a port is given twice in '" + text + "'";
    return false;
  }
  if (ports.size() != cameras) {
    error = "--onvif-ports: " + std::to_string(ports.size()) +
            (ports.size() == 1 ? " port for " : " ports for ") +
            std::to_string(cameras) + (cameras == 1 ? " camera" : " cameras") +
            ": give one port per camera, in the order of --address";
    return false;
  }
  return true;
}

// The parser writes into `arguments` when it parses, so that object must outlive the parse. Values
// it holds beforehand are the defaults for options not given.
void defineOptions(CLI::App &serve, Arguments &arguments) {
  CLI::Option *onvif = serve.add_flag(
      "--onvif", arguments.enabled,
      "answer as an ONVIF device with a PTZ service, at /onvif/ on the same "
      "port; off loopback it needs a user");
  defineUsers(serve, arguments, onvif);
  serve
      .add_option("--stream-uri", arguments.streamUri,
                  "the RTSP address of the video encoder that carries the "
                  "dome's picture, for GetStreamUri")
      ->type_name("URI")
      ->needs(onvif);
  serve
      .add_option("--snapshot-uri", arguments.snapshotUri,
                  "the address of the encoder's JPEG snapshots")
      ->type_name("URI")
      ->needs(onvif);
  common::refuseEmpty(
      serve
          .add_option("--state", arguments.stateFile,
                      "where the preset names and the device's identity are "
                      "kept (default: $XDG_STATE_HOME/ptzhost/onvif.state, "
                      "else ~/.local/state/ptzhost/onvif.state)")
          ->type_name("FILE")
          ->needs(onvif),
      "file");
  // Typed in seconds but stored in milliseconds, so the limits go through msOf to be in the stored
  // unit.
  common::addSeconds(serve, "--onvif-timeout", arguments.timeoutMs,
                     "how long a move without a Timeout runs "
                     "(DefaultPTZTimeout)",
                     msOf(onvif::kMinTimeout), msOf(onvif::kMaxTimeout))
      ->type_name("S")
      ->needs(onvif);
  serve
      .add_option("--onvif-auth-window", arguments.authWindowSeconds,
                  "how far a password digest's time may be from the clock "
                  "(1 to 86400 s, default " +
                      std::to_string(arguments.authWindowSeconds) + ")")
      ->type_name("S")
      ->check(CLI::Range(1, 86400))
      ->needs(onvif);
  // Kept as text here: whether the list fits depends on the number of cameras, which parsePorts is
  // given later.
  serve
      .add_option("--onvif-ports", arguments.ports,
                  "each camera also its own ONVIF device, one profile, on its "
                  "own port: FIRST-LAST or a list, one port per --address in "
                  "order")
      ->type_name("PORTS")
      ->needs(onvif);
  serve
      .add_option("--onvif-name", arguments.name,
                  "the device's name, as clients list it: in "
                  "GetDeviceInformation, the scopes and the discovery answer "
                  "(default: ptzhost)")
      ->type_name("NAME")
      ->check([](const std::string &name) {
        // CLI11 takes an empty string from a check as acceptance and any other as the error. An
        // empty name is refused because optionsOf reads "" as no name given and would quietly use
        // the default.
        return name.empty()
                   ? std::string("must not be empty")
                   : common::nameProblem(name, common::kMaxNameCharacters);
      })
      ->needs(onvif);
  // The `{false}` is the value CLI11 stores when the flag is given, so `--no-discovery` sets
  // `discovery` to false and leaving it out keeps true.
  serve
      .add_flag("--no-discovery{false}", arguments.discovery,
                "do not answer WS-Discovery probes")
      ->needs(onvif);
}

} // namespace onvifhost
