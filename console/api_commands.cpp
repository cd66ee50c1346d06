// Reading the API's commands from JSON, strictly.
#include "api_commands.h"

#include "display_text.h"
#include "http_limits.h"

#include "cameras.h"
#include "pelco_spectra_p.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace console {
namespace {

using nlohmann::json;

// Carries the message for the client from the field readers up to readRequest, which turns it into
// a false return. It lets the readers below return plain values instead of passing an error string
// through each call.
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
      // Skips the escaped character, so that \" does not end the string and brackets after it are
      // still taken as text.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The limit itself is allowed; the first bracket beyond it stops the scan.
      if (++depth > limits::kMaxJsonDepth)
        return true;
    } else if (c == ']' || c == '}') {
      // Unmatched closing brackets can take the depth below zero, but such a text is not JSON and
      // the parser rejects it.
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
  // The unsigned case must come first, because is_number_integer is true for unsigned values too
  // and reading a huge one as signed would wrap it.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    // Without this, 4294967297 would be cast to 1 and reach the camera as a plausible value.
    if (value > static_cast<std::uint64_t>(high))
      throw Refused(std::string("'") + name + "' is outside the 32-bit range");
    return static_cast<std::int32_t>(value);
  }
  // Parsed numbers that get here are negative, as the parser stores the others as unsigned.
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
  // Reached by 1.5, by texts and null, and also by 3.0, since a number written with a decimal
  // point is stored as a double even when it is whole.
  throw Refused(std::string("'") + name + "' must be an integer");
}

// Why a body is no JSON, naming the first byte that is wrong.
std::string notJson(std::string_view text) {
  // Called once parsing has failed, to find a more precise reason. The loop has no step of its
  // own: nextCharacter moves at forward, and here keeps the start of the character for the
  // message.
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
  // A missing field and one of another type get the same message.
  if (it == object.end() || !it->is_string())
    throw Refused(std::string("'") + name + "' must be a string");
  std::string text = it->get<std::string>();
  if (text.find('\0') != std::string::npos)
    throw Refused(std::string("'") + name + "' holds a NUL character");
  return text;
}

// A stored preset's name, checked as every front end checks a listed name.
std::optional<std::string> presetName(const json &object) {
  // Absence is told apart from a bad value: a name of null is present, so textField refuses it.
  if (!object.contains("name"))
    return std::nullopt;
  std::string name = textField(object, "name");
  if (const std::string problem =
          common::nameProblem(name, common::kMaxNameCharacters);
      !problem.empty())
    throw Refused("the preset name " + problem);
  return name;
}

// Fields are read in a fixed order, command before value, so an object lacking both is told about
// the command.
common::Intent executeIntent(const json &object) {
  const std::int32_t command = intField(object, "command");
  const std::int32_t value = intField(object, "value");
  // Refused rather than ignored, for recalling a preset as well. The shared case below can
  // therefore call presetName for both commands and gets no name when recalling.
  if (command != ZEVDLL_CMD_SET_PRESET && object.contains("name"))
    throw Refused("'name' is for storing a preset only");
  switch (command) {
  case ZEVDLL_CMD_FOCUS:
    return common::LensIntent{common::Lens::Focus, value};
  case ZEVDLL_CMD_IRIS:
    return common::LensIntent{common::Lens::Iris, value};
  case ZEVDLL_CMD_GOTO_PRESET:
  case ZEVDLL_CMD_SET_PRESET:
    return common::PresetIntent{command == ZEVDLL_CMD_SET_PRESET, value,
                                presetName(object)};
  // Other command numbers are passed on with their value as they stand.
  default:
    return common::CommandIntent{command, value};
  }
}

common::Intent eventIntent(const json &object) {
  std::string id = textField(object, "id");
  const std::string action = textField(object, "action");
  // Matched exactly, so "Press" is refused; past this point anything but "press" means a release.
  if (action != "press" && action != "release")
    throw Refused("the action must be 'press' or 'release', not '" + action +
                  "'");
  return common::ButtonIntent{std::move(id), action == "press"};
}

common::Intent intentOf(ApiKind kind, const json &object) {
  switch (kind) {
  case ApiKind::Move:
    // Braced initialisers are evaluated left to right, so with several bad fields the error names
    // pan first, then tilt, then zoom.
    return common::MoveIntent{{intField(object, "pan"),
                               intField(object, "tilt"),
                               intField(object, "zoom")},
                              {true, true}};
  case ApiKind::Execute:
    return executeIntent(object);
  case ApiKind::Event:
    return eventIntent(object);
  // Leaves the switch for the return below it, which gives the function a result on each path
  // without a default label.
  case ApiKind::Toggle:
    break;
  }
  return common::ToggleIntent{textField(object, "id")};
}

} // namespace

bool readObject(std::string_view text, json &out, std::string &error) {
  // Must run before the parser, which would otherwise recurse as deep as the text asks.
  if (nestedTooDeep(text)) {
    error = "the body nests deeper than " +
            std::to_string(limits::kMaxJsonDepth) + " levels";
    return false;
  }
  // The last argument turns exceptions off: bad text gives a discarded value instead of a throw.
  // The caller's out is overwritten even when this fails.
  out = json::parse(text.begin(), text.end(), nullptr, false);
  if (out.is_discarded()) {
    error = notJson(text);
    return false;
  }
  // Valid JSON such as [1] or 5 stops here, so the field readers can look up names.
  if (!out.is_object()) {
    error = "the body must be a JSON object";
    return false;
  }
  return true;
}

bool readRequest(ApiKind kind, const json &object, Request &out,
                 std::string &error) {
  try {
    // Argument order is unspecified: the camera is read first, so that
    // the first field at fault is named alike every time.
    const std::optional<int> camera =
        object.contains("camera")
            ? std::optional<int>(intField(object, "camera"))
            : std::nullopt;
    // Filled in a local and moved out at the end, so a refused field leaves the caller's request
    // as it was.
    Request request;
    request.intent = intentOf(kind, object);
    request.camera = camera;
    out = std::move(request);
  } catch (const Refused &refused) {
    error = refused.what();
    return false;
  }
  return true;
}

namespace {

// The kinds by name: the socket's "type" and the POST paths' last part.
constexpr std::pair<std::string_view, ApiKind> kKinds[] = {
    {"move", ApiKind::Move},
    {"execute", ApiKind::Execute},
    {"event", ApiKind::Event},
    {"toggle", ApiKind::Toggle}};

} // namespace

// The match is exact, case included, and out keeps its value when no name fits.
bool kindNamed(std::string_view name, ApiKind &out) {
  for (const auto &[named, kind] : kKinds)
    if (name == named) {
      out = kind;
      return true;
    }
  return false;
}

bool readKind(const json &object, ApiKind &out, std::string &error) {
  auto it = object.find("type");
  // The type is tested before get_ref, which throws when the value is not a string.
  if (it != object.end() && it->is_string() &&
      kindNamed(it->get_ref<const std::string &>(), out))
    return true;
  // Built from the table, so a kind added there shows up in the message too.
  error = "'type' must be one of ";
  const char *separator = "";
  for (const auto &named : kKinds) {
    error += separator + std::string(named.first);
    separator = ", ";
  }
  return false;
}

} // namespace console

namespace console {

// The driver's result where it gave one, and a latched button's new state.
Reply replyTo(const common::Answer &answer) {
  using common::Status;
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new status that has no reply.
  switch (answer.status) {
  case Status::Done: {
    Reply done{200,
               {{"result", answer.result},
                {"meaning", hostcore::resultMeaning(answer.result)}}};
    // The key "on" is present just when the answer carries a latch state; its absence does not
    // mean off.
    if (answer.latched)
      done.body["on"] = *answer.latched;
    return done;
  }
  // The driver's result goes along with the reason, so a client can act on the number and not on
  // the wording.
  case Status::Refused:
    return {400, {{"error", answer.reason}, {"result", answer.result}}};
  case Status::UnknownCamera:
    return {404, {{"error", "no such camera"}}};
  case Status::LineBusy:
    return {503, {{"error", "the line is busy; try again"}}};
  case Status::Closing:
    return {503, {{"error", "the console is shutting down"}}};
  // Shares 503 with the busy and closing replies; the extra "line" field is what sets a lost line
  // apart.
  case Status::LineLost:
    return {503, {{"error", "line lost: " + answer.reason}, {"line", "lost"}}};
  case Status::DriverFault:
    return {500, {{"error", answer.reason + "; nothing was sent"}}};
  // The flag lets a client tell a command overtaken by a stop from a real failure without reading
  // the text.
  case Status::Superseded:
    return {409,
            {{"error", "a later stop for this camera came first: not sent"},
             {"superseded", true}}};
  // Falls out to the 500 below, which also covers a value outside the enumeration.
  case Status::Interrupted:
    break;
  }
  return {500, {{"error", "no answer"}}};
}

} // namespace console
