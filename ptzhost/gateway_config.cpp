// The gateway's configuration in TOML, read with toml++ (headers only, in
// this file alone: it is slow to compile). Each table's keys are listed
// once, with what reads each; any other key is refused, so that a typing
// error is never a setting silently left out.
#include "gateway_config.h"

#include "display_text.h"
#include "guardian.h"
#include "host_port.h"
#include "log.h"
#include "script_file.h"
#include "serial_port.h"
#include "tool_rules.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string_view>
#include <utility>

namespace ptzhost {
namespace {

const TextFile kConfigFile{"configuration", std::size_t{1} << 20, ""};

// Where a value came from, for the error: FILE:LINE.
class Reader {
public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  bool fail(const toml::source_region &where, const std::string &reason) {
    if (error_.empty())
      error_ = path_ + ":" + std::to_string(where.begin.line) + ": " + reason;
    return false;
  }
  bool failed() const { return !error_.empty(); }
  const std::string &error() const { return error_; }

  bool text(const toml::node &node, const std::string &key, std::string &out,
            bool mayBeEmpty = false) {
    const std::optional<std::string> value = node.value<std::string>();
    if (!value)
      return fail(node.source(), key + " must be a string");
    // An empty string is refused unless the caller allows it, as only a camera's name does.
    if (value->empty() && !mayBeEmpty)
      return fail(node.source(), key + " must not be empty");
    out = *value;
    return true;
  }
  bool text(const toml::node &node, const std::string &key,
            std::optional<std::string> &out) {
    // Reads into a local first, so out stays unset when the value is refused. A key that is absent
    // therefore differs from one that was given, and a value that is set is never empty.
    std::string value;
    if (!text(node, key, value))
      return false;
    out = value;
    return true;
  }
  bool flag(const toml::node &node, const std::string &key,
            std::optional<bool> &out) {
    // value_exact takes a TOML boolean alone: 1 or "true" is refused, not converted.
    const std::optional<bool> value = node.value_exact<bool>();
    if (!value)
      return fail(node.source(), key + " must be true or false");
    out = value;
    return true;
  }
  bool integer(const toml::node &node, const std::string &key,
               std::int64_t &out) {
    // A float such as 5.0 is refused too, even though its value is whole.
    const std::optional<std::int64_t> value = node.value_exact<std::int64_t>();
    if (!value)
      return fail(node.source(), key + " must be a whole number");
    out = *value;
    return true;
  }
  // Seconds, whole or not, as the options of the same meaning take them.
  bool seconds(const toml::node &node, const std::string &key,
               std::int32_t minMs, std::int32_t maxMs,
               std::optional<std::int32_t> &out) {
    // The number is turned back into text so that parseSeconds, which works on text, applies its
    // rules and the limits: 2.5 becomes "2.500" and is stored as 2500 ms. A float is rounded to
    // whole milliseconds on the way.
    char written[64] = "";
    if (const auto whole = node.value_exact<std::int64_t>())
      std::snprintf(written, sizeof written, "%lld",
                    static_cast<long long>(*whole));
    else if (const auto part = node.value_exact<double>())
      std::snprintf(written, sizeof written, "%.3f", *part);
    std::int32_t ms = 0;
    if (!common::parseSeconds(written, minMs, maxMs, ms)) {
      char range[96];
      // The limits are shown in seconds: 100 and 60000 ms read "from 0.1 to 60".
      std::snprintf(range, sizeof range, " must be seconds from %g to %g",
                    minMs / 1000.0, maxMs / 1000.0);
      return fail(node.source(), key + range);
    }
    out = ms;
    return true;
  }

  // A table's keys, each with what reads its value.
  using Keys = std::vector<
      std::pair<std::string_view, std::function<bool(const toml::node &)>>>;
  // Runs the matching reader for each key present and stops at the first failure. A key that is
  // absent calls nothing, so required keys are checked by the caller afterwards. TOML forbids a
  // key twice in a table, so each reader runs at most once per table.
  bool keys(const toml::table &table, const Keys &known,
            const std::string &where) {
    // toml++ keeps a table sorted by key, so readers run in that order and not in the file's. A
    // reader must not count on another key having been read; checks across keys belong after this
    // call.
    for (const auto &[key, node] : table) {
      // The init-capture is there because C++17 does not let a lambda capture a structured binding
      // by name.
      const auto found =
          std::find_if(known.begin(), known.end(),
                       [&key = key](const auto &k) { return k.first == key; });
      if (found == known.end())
        return fail(key.source(),
                    "unknown key '" + std::string(key.str()) + "'" + where);
      if (!found->second(node))
        return false;
    }
    return true;
  }

private:
  std::string path_;
  std::string error_;
};

// The seconds a device server may take while the line opens, as
// --connect-timeout takes them.
constexpr std::int32_t kMinConnectMs = 1;
// One hour, in milliseconds.
constexpr std::int32_t kMaxConnectMs = 3600 * 1000;
// DefaultPTZTimeout, as --onvif-timeout takes it.
constexpr std::int32_t kMinOnvifTimeoutMs = 100;
// One minute, in milliseconds.
constexpr std::int32_t kMaxOnvifTimeoutMs = 60 * 1000;

// Fills out as the keys are read, so after a false return it may hold some of them; readCameras
// then drops it.
bool readCamera(Reader &reader, const toml::table &table, ConfigCamera &out) {
  // Set only by the address reader, so that a missing key is told apart from whatever value
  // out.address starts with.
  bool hasAddress = false;
  const Reader::Keys keys = {
      {"address",
       [&](const toml::node &node) {
         std::int64_t address = 0;
         if (!reader.integer(node, "address", address))
           return false;
         if (!common::isAddress(address))
           return reader.fail(node.source(),
                              "address must be from " +
                                  std::to_string(common::kMinAddress) + " to " +
                                  std::to_string(common::kMaxAddress) +
                                  ", not " + std::to_string(address));
         out.address = static_cast<int>(address);
         hasAddress = true;
         return true;
       }},
      {"name",
       [&](const toml::node &node) {
         if (!reader.text(node, "name", out.name, true))
           return false;
         // nameProblem returns an empty text for a good name, else words that finish the sentence
         // begun with "the name".
         const std::string problem =
             common::nameProblem(out.name, common::kMaxNameCharacters);
         return problem.empty() ||
                reader.fail(node.source(), "the name " + problem);
       }},
      {"stream",
       [&](const toml::node &node) {
         return reader.text(node, "stream", out.stream);
       }},
      {"snapshot",
       [&](const toml::node &node) {
         return reader.text(node, "snapshot", out.snapshot);
       }},
      {"onvif_port",
       [&](const toml::node &node) {
         std::int64_t port = 0;
         if (!reader.integer(node, "onvif_port", port))
           return false;
         // Checked while still 64 bits wide: cast to a 32-bit int first, 4294967297 would pass as
         // port 1.
         if (port < 1 || port > 65535)
           return reader.fail(node.source(),
                              "onvif_port must be from 1 to 65535");
         out.onvifPort = static_cast<int>(port);
         return true;
       }},
  };
  if (!reader.keys(table, keys, " in a [[line.camera]]"))
    return false;
  // The error points at the table, as there is no address key to point at.
  if (!hasAddress)
    return reader.fail(table.source(), "a [[line.camera]] needs its address");
  return true;
}

bool readCameras(Reader &reader, const toml::node &node, ConfigLine &line) {
  const toml::array *cameras = node.as_array();
  // toml++ says no for an empty array as well, so camera = [] is refused here. Past this check
  // every entry is a table, which makes the as_table() below good to dereference.
  if (cameras == nullptr || !cameras->is_array_of_tables())
    return reader.fail(node.source(), "camera must be tables: [[line.camera]]");
  for (const toml::node &entry : *cameras) {
    ConfigCamera camera;
    if (!readCamera(reader, *entry.as_table(), camera))
      return false;
    // An address must be unique on its own line only. The same address on another [[line]] is
    // accepted, since that is another bus.
    if (std::any_of(line.cameras.begin(), line.cameras.end(),
                    [&camera](const ConfigCamera &c) {
                      return c.address == camera.address;
                    }))
      return reader.fail(entry.source(), "camera " +
                                             std::to_string(camera.address) +
                                             " is given twice on this line");
    line.cameras.push_back(camera);
  }
  return true;
}

bool readLine(Reader &reader, const toml::table &table, ConfigLine &out) {
  // Kept for checkLineAmong, which names this line's place in the file when a later one clashes
  // with it.
  out.at = static_cast<int>(table.source().begin.line);
  const Reader::Keys keys = {
      {"name",
       [&](const toml::node &node) {
         // An empty name is refused, so out.name is empty afterwards only when the key is absent,
         // and readLines then gives a name by place.
         if (!reader.text(node, "name", out.name))
           return false;
         const std::string problem =
             common::nameProblem(out.name, common::kMaxNameCharacters);
         return problem.empty() ||
                reader.fail(node.source(), "the name " + problem);
       }},
      {"device",
       [&](const toml::node &node) {
         return reader.text(node, "device", out.device);
       }},
      {"settings",
       [&](const toml::node &node) {
         if (!reader.text(node, "settings", out.settings))
           return false;
         // Checked here, where the error can still name the place in the file, although the text
         // itself is what is stored.
         const std::string problem =
             platform::lineSettingsProblem(out.settings);
         return problem.empty() || reader.fail(node.source(), problem);
       }},
      {"connect_timeout",
       [&](const toml::node &node) {
         return reader.seconds(node, "connect_timeout", kMinConnectMs,
                               kMaxConnectMs, out.connectTimeoutMs);
       }},
      {"camera",
       [&](const toml::node &node) { return readCameras(reader, node, out); }},
  };
  if (!reader.keys(table, keys, " in a [[line]]"))
    return false;
  // Catches a [[line]] without the camera key; an empty list has already failed in readCameras.
  if (out.cameras.empty())
    return reader.fail(table.source(),
                       "a [[line]] needs its cameras: [[line.camera]] with "
                       "an address each");
  return true;
}

// Where a [[line]]'s key is, else the [[line]] itself (a name it was given
// by its place).
toml::source_region placeOf(const toml::table &line, std::string_view key) {
  const toml::node *node = line.get(key);
  return node != nullptr ? node->source() : line.source();
}

// A line among those read before it: its name and its device each its own
// (one device is one bus, driven by one line at one setting).
bool checkLineAmong(Reader &reader, const toml::table &table,
                    const ConfigLine &line,
                    const std::vector<ConfigLine> &before) {
  for (const ConfigLine &other : before) {
    const std::string there = " (line " + std::to_string(other.at) + ")";
    if (other.name == line.name)
      return reader.fail(
          placeOf(table, "name"),
          (table.contains("name")
               ? "the name \"" + line.name + "\""
               : "its name by its place, \"" + line.name + "\",") +
              " is another [[line]]'s" + there +
              ": give each line a name of its own");
    // Lines without a device are not compared, so several of them may stand in one file.
    if (!line.device.empty() && other.device == line.device)
      return reader.fail(placeOf(table, "device"),
                         "the device " + line.device + " is \"" + other.name +
                             "\"'s" + there +
                             ": one device is one line, at one setting; set "
                             "its domes alike, or give it one [[line]]");
  }
  return true;
}

bool readLines(Reader &reader, const toml::node &node, GatewayConfig &out) {
  const toml::array *lines = node.as_array();
  if (lines == nullptr || !lines->is_array_of_tables())
    return reader.fail(node.source(), "line must be tables: [[line]]");
  for (const toml::node &entry : *lines) {
    const toml::table &table = *entry.as_table();
    // Looks at the count before this entry is added, so exactly kMaxLines lines are accepted and
    // the error points at the first one too many.
    if (static_cast<int>(out.lines.size()) == platform::LineGuard::kMaxLines)
      return reader.fail(
          table.source(),
          "more than " + std::to_string(platform::LineGuard::kMaxLines) +
              " lines: one program guards at most that many; serve the "
              "others from a gateway of their own");
    ConfigLine line;
    if (!readLine(reader, table, line))
      return false;
    if (line.name.empty())
      line.name = "line " + std::to_string(out.lines.size() + 1);
    if (!checkLineAmong(reader, table, line, out.lines))
      return false;
    // Added only after all checks, so the lines that later ones are compared with are complete.
    out.lines.push_back(line);
  }
  return true;
}

// The values stay optional: a key left out remains unset, which whoever uses the configuration can
// tell from false or from a given number.
bool readOnvif(Reader &reader, const toml::node &node,
               GatewayConfig::Onvif &out) {
  const toml::table *table = node.as_table();
  if (table == nullptr)
    return reader.fail(node.source(), "onvif must be a table: [onvif]");
  const Reader::Keys keys = {
      {"enabled",
       [&](const toml::node &n) {
         return reader.flag(n, "enabled", out.enabled);
       }},
      {"users",
       [&](const toml::node &n) {
         return reader.text(n, "users", out.usersFile);
       }},
      {"name",
       [&](const toml::node &n) {
         if (!reader.text(n, "name", out.name))
           return false;
         // The dereference is good because reader.text has just set out.name.
         const std::string problem =
             common::nameProblem(*out.name, common::kMaxNameCharacters);
         return problem.empty() ||
                reader.fail(n.source(), "the name " + problem);
       }},
      {"discovery",
       [&](const toml::node &n) {
         return reader.flag(n, "discovery", out.discovery);
       }},
      {"timeout",
       [&](const toml::node &n) {
         return reader.seconds(n, "timeout", kMinOnvifTimeoutMs,
                               kMaxOnvifTimeoutMs, out.timeoutMs);
       }},
  };
  return reader.keys(*table, keys, " in [onvif]");
}

bool readHostNames(Reader &reader, const toml::node &node,
                   std::vector<std::string> &out) {
  const toml::array *names = node.as_array();
  if (names == nullptr)
    return reader.fail(node.source(), "host_names must be a list of names");
  // Stops at the first bad entry, with the error at that entry and not at the list. Names before
  // it are already in out.
  for (const toml::node &entry : *names) {
    std::string name;
    if (!reader.text(entry, "a host name", name))
      return false;
    common::HostPort read;
    std::string why;
    // A name that parses but brings a port is refused too; a negative port means that none was
    // given.
    if (!common::parseHostPort(name, {true, false, false}, read, why) ||
        read.port >= 0)
      return reader.fail(entry.source(), "expects a host name or address, "
                                         "not '" +
                                             name + "'");
    out.push_back(name);
  }
  return true;
}

// A certificate goes with its key, and is either given or made here.
bool checkTls(Reader &reader, const toml::table &table,
              const GatewayConfig &out) {
  // Only for keys that are in the table, as get() returns null for others. The calls below keep to
  // that: each names a key whose value has been set.
  const auto at = [&table](std::string_view key) {
    return table.get(key)->source();
  };
  // True when just one of the two was given; the error then points at the one that is there.
  if (out.tlsCert.has_value() != out.tlsKey.has_value())
    return reader.fail(at(out.tlsCert ? "tls_cert" : "tls_key"),
                       "tls_cert and tls_key go together: give both");
  // Here the certificate and key are both given or both absent, so looking at the certificate is
  // enough. tls_self_signed = false beside them is accepted.
  if (out.tlsSelfSigned.value_or(false) && out.tlsCert)
    return reader.fail(at("tls_self_signed"),
                       "tls_self_signed = true excludes tls_cert and tls_key");
  return true;
}

bool readTop(Reader &reader, const toml::table &table, GatewayConfig &out) {
  const Reader::Keys keys = {
      {"listen",
       [&](const toml::node &node) {
         std::string text;
         if (!reader.text(node, "listen", text))
           return false;
         common::HostPort where;
         std::string why;
         // Parsed only to refuse a bad address with its place in the file; the text is stored as
         // written and the parsed parts are dropped.
         if (!common::parseHostPort(text, {false, true, true}, where, why))
           return reader.fail(node.source(), "listen '" + text + "': " + why);
         out.listen = text;
         return true;
       }},
      {"host_names",
       [&](const toml::node &node) {
         return readHostNames(reader, node, out.hostNames);
       }},
      {"token_file",
       [&](const toml::node &node) {
         // The files and folders named in the configuration are stored as text. Nothing here opens
         // them or checks that they exist.
         return reader.text(node, "token_file", out.tokenFile);
       }},
      {"state",
       [&](const toml::node &node) {
         return reader.text(node, "state", out.stateFolder);
       }},
      {"log_level",
       [&](const toml::node &node) {
         std::string level;
         if (!reader.text(node, "log_level", level))
           return false;
         common::LogLevel known{};
         // As with listen, the parsed level serves only as a check and the word itself is kept.
         if (!common::parseLogLevel(level, known))
           return reader.fail(node.source(), "log_level must be one of " +
                                                 common::logLevelChoices() +
                                                 ", not '" + level + "'");
         out.logLevel = level;
         return true;
       }},
      {"tls_cert",
       [&](const toml::node &node) {
         return reader.text(node, "tls_cert", out.tlsCert);
       }},
      {"tls_key",
       [&](const toml::node &node) {
         return reader.text(node, "tls_key", out.tlsKey);
       }},
      {"tls_self_signed",
       [&](const toml::node &node) {
         return reader.flag(node, "tls_self_signed", out.tlsSelfSigned);
       }},
      {"onvif",
       [&](const toml::node &node) {
         return readOnvif(reader, node, out.onvif);
       }},
      {"line",
       [&](const toml::node &node) { return readLines(reader, node, out); }},
  };
  // checkTls needs all the keys read, so it runs last. A file without any [[line]] passes here and
  // leaves out.lines empty.
  return reader.keys(table, keys, "") && checkTls(reader, table, out);
}

} // namespace

// Use out only after true: when the text does not read or parse it is untouched, but a refused key
// leaves it partly filled.
bool readGatewayConfig(const std::string &path, GatewayConfig &out,
                       std::string &error) {
  std::string text;
  if (!readTextFile(path, kConfigFile, text, error))
    return false;
  Reader reader(path);
  try {
    const toml::table table = toml::parse(text, path);
    // Clears what out held before, so that nothing from an earlier reading shows through where a
    // key is absent.
    out = GatewayConfig{};
    if (readTop(reader, table, out))
      return true;
  } catch (const toml::parse_error &parse) {
    // Sends syntax errors through the same fail(), so they too read FILE:LINE.
    reader.fail(parse.source(), std::string(parse.description()));
  }
  // Never empty here: each false return from the readers above goes back to a call of fail(), and
  // so does the catch.
  error = reader.error();
  return false;
}

} // namespace ptzhost
