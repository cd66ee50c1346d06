// The ONVIF options of `ptzhost serve`, with their checks.
#include "onvif_options.h"

#include <charconv>
#include <sstream>

namespace onvifhost {
namespace {

// A decimal number of seconds, "10" or "0.5", within [min, max].
CLI::Validator seconds(double min, double max) {
  std::ostringstream range;
  range << min << ".." << max;
  return {[min, max, text = range.str()](std::string &value) {
            double n = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), n);
            if (error != std::errc() || end != value.data() + value.size() ||
                !(n >= min && n <= max))
              return "expects seconds, " + text + ", not '" + value + "'";
            return std::string();
          },
          "", "seconds"};
}

void defineUsers(CLI::App &serve, Arguments &arguments, CLI::Option *onvif) {
  CLI::Option *user =
      serve
          .add_option("--onvif-user", arguments.user,
                      std::string("the ONVIF user's name; the password from "
                                  "--onvif-password-file, else from $") +
                          kPasswordVariable)
          ->type_name("NAME")
          ->needs(onvif);
  serve
      .add_option("--onvif-password-file", arguments.passwordFile,
                  "the user's password: the file's first line (others may not "
                  "read the file)")
      ->type_name("FILE")
      ->needs(user);
  serve
      .add_option("--onvif-users", arguments.usersFile,
                  "the ONVIF users, NAME:PASSWORD a line (others may not read "
                  "the file)")
      ->type_name("FILE")
      ->needs(onvif)
      ->excludes(user);
}

} // namespace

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
  serve
      .add_option("--state", arguments.stateFile,
                  "where the preset names and the device's identity are kept "
                  "(default: $XDG_STATE_HOME/ptzhost/onvif.state, else "
                  "~/.local/state/ptzhost/onvif.state)")
      ->type_name("FILE")
      ->needs(onvif);
  serve
      .add_option("--onvif-timeout", arguments.timeoutSeconds,
                  "how long a move without a Timeout runs (DefaultPTZTimeout; "
                  "default 10)")
      ->type_name("S")
      ->check(seconds(kMinTimeoutSeconds, kMaxTimeoutSeconds))
      ->needs(onvif);
  serve
      .add_option("--onvif-auth-window", arguments.authWindowSeconds,
                  "how far a password digest's time may be from the clock "
                  "(1 to 86400 s, default 300)")
      ->type_name("S")
      ->check(CLI::Range(1, 86400))
      ->needs(onvif);
  serve
      .add_flag("--no-discovery{false}", arguments.discovery,
                "do not answer WS-Discovery probes")
      ->needs(onvif);
}

} // namespace onvifhost
