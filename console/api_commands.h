// The console's commands as the JSON API and the control socket carry them:
// {"camera":1,"pan":1200,"tilt":0,"zoom":0} for a move and the like. Read
// strictly, since what passes here goes to the camera: a body of bounded
// nesting holding one object, integers within 32 bits (never wrapped),
// strings without NUL characters, and nothing but the fields' own types.
#ifndef PTZCONSOLE_API_COMMANDS_H
#define PTZCONSOLE_API_COMMANDS_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

struct Command {
  enum class Kind { Move, Execute, Event, Toggle };
  Kind kind = Kind::Move;
  std::optional<std::int32_t> camera;       // none: the first camera served
  std::int32_t pan = 0, tilt = 0, zoom = 0; // Move
  std::int32_t command = 0, value = 0;      // Execute
  std::string id, action;                   // Event (id alone: Toggle)
};

// Parses a body or a message into an object, refusing more than
// limits::kMaxJsonDepth levels of nesting before the parser sees it.
// False with the reason.
bool readObject(std::string_view text, nlohmann::json &out, std::string &error);

// The command of a kind from a parsed object. False with the reason.
bool readCommand(Command::Kind kind, const nlohmann::json &object, Command &out,
                 std::string &error);

// The kind of that name ("move", "execute", "event", "toggle"), as the POST
// paths /api/NAME and the control socket's "type" give it.
bool kindNamed(std::string_view name, Command::Kind &out);

// The kind a control socket's message names in "type": "move", "execute",
// "event" or "toggle". False with the reason.
bool readKind(const nlohmann::json &object, Command::Kind &out,
              std::string &error);

} // namespace console

#endif
