// Reading the API's commands from JSON, strictly.
#include "api_commands.h"

#include "display_text.h"
#include "http_limits.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace console {
namespace {

using nlohmann::json;

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Counts brackets outside strings; the parser is then never asked to
// recurse deeper than the limit.
bool nestedTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limits::kMaxJsonDepth)
        return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::int32_t intField(const json &object, const char *name) {
  auto it = object.find(name);
  if (it == object.end())
    throw Refused(std::string("'") + name + "' is missing");
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(high))
      throw Refused(std::string("'") + name + "' is outside the 32-bit range");
    return static_cast<std::int32_t>(value);
  }
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    if (value < low || value > high)
      throw Refused(std::string("'") + name + "' is outside the 32-bit range");
    return static_cast<std::int32_t>(value);
  }
  // A whole number past 64 bits, either way, is read as a double.
  if (it->is_number_float() && std::isfinite(it->get<double>()) &&
      it->get<double>() == std::trunc(it->get<double>()) &&
      (it->get<double>() < low || it->get<double>() > high))
    throw Refused(std::string("'") + name + "' is outside the 32-bit range");
  throw Refused(std::string("'") + name + "' must be an integer");
}

// Why a body is no JSON, naming the first byte that is wrong.
std::string notJson(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    char32_t c = 0;
    if (!common::nextCharacter(text, at, c))
      return "the body is not valid UTF-8 (at byte " + std::to_string(here) +
             ")";
    if (c == 0)
      return "the body holds a NUL byte (at byte " + std::to_string(here) +
             "); a string writes it \\u0000";
  }
  return "the body is not JSON";
}

std::string textField(const json &object, const char *name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string())
    throw Refused(std::string("'") + name + "' must be a string");
  std::string text = it->get<std::string>();
  if (text.find('\0') != std::string::npos)
    throw Refused(std::string("'") + name + "' holds a NUL character");
  return text;
}

void readFields(Command &out, const json &object) {
  if (object.contains("camera"))
    out.camera = intField(object, "camera");
  switch (out.kind) {
  case Command::Kind::Move:
    out.pan = intField(object, "pan");
    out.tilt = intField(object, "tilt");
    out.zoom = intField(object, "zoom");
    break;
  case Command::Kind::Execute:
    out.command = intField(object, "command");
    out.value = intField(object, "value");
    break;
  case Command::Kind::Event:
    out.id = textField(object, "id");
    out.action = textField(object, "action");
    break;
  case Command::Kind::Toggle:
    out.id = textField(object, "id");
    break;
  }
}

} // namespace

bool readObject(std::string_view text, json &out, std::string &error) {
  if (nestedTooDeep(text)) {
    error = "the body nests deeper than " +
            std::to_string(limits::kMaxJsonDepth) + " levels";
    return false;
  }
  out = json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) {
    error = notJson(text);
    return false;
  }
  if (!out.is_object()) {
    error = "the body must be a JSON object";
    return false;
  }
  return true;
}

bool readCommand(Command::Kind kind, const json &object, Command &out,
                 std::string &error) {
  Command command;
  command.kind = kind;
  try {
    readFields(command, object);
  } catch (const Refused &refused) {
    error = refused.what();
    return false;
  }
  out = std::move(command);
  return true;
}

namespace {

// The kinds by name: the socket's "type" and the POST paths' last part.
constexpr std::pair<std::string_view, Command::Kind> kKinds[] = {
    {"move", Command::Kind::Move},
    {"execute", Command::Kind::Execute},
    {"event", Command::Kind::Event},
    {"toggle", Command::Kind::Toggle}};

} // namespace

bool kindNamed(std::string_view name, Command::Kind &out) {
  for (const auto &[named, kind] : kKinds)
    if (name == named) {
      out = kind;
      return true;
    }
  return false;
}

bool readKind(const json &object, Command::Kind &out, std::string &error) {
  auto it = object.find("type");
  if (it != object.end() && it->is_string() &&
      kindNamed(it->get_ref<const std::string &>(), out))
    return true;
  error = "'type' must be one of ";
  const char *separator = "";
  for (const auto &named : kKinds) {
    error += separator + std::string(named.first);
    separator = ", ";
  }
  return false;
}

} // namespace console
