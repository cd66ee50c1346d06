// The console's requests as the JSON API and the control socket carry them:
// {"camera":1,"pan":1200,"tilt":0,"zoom":0} for a move and the like. Read
// strictly, since what passes here goes to the camera: a body of bounded
// nesting holding one object, integers within 32 bits (never wrapped),
// strings without NUL characters, and nothing but the fields' own types.
#ifndef PTZCONSOLE_API_COMMANDS_H
#define PTZCONSOLE_API_COMMANDS_H

#include "request.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

using common::Request;

// The API's kinds of request, by the POST paths /api/NAME and the control
// socket's "type".
enum class ApiKind { Move, Execute, Event, Toggle };

// Parses a body or a message into an object, refusing more than
// limits::kMaxJsonDepth levels of nesting before the parser sees it.
// False with the reason.
bool readObject(std::string_view text, nlohmann::json &out, std::string &error);

// The request of a kind from a parsed object: its camera (none: the first
// camera served) and what it asks. False with the reason.
bool readRequest(ApiKind kind, const nlohmann::json &object, Request &out,
                 std::string &error);

// The kind of that name ("move", "execute", "event", "toggle").
bool kindNamed(std::string_view name, ApiKind &out);

// The kind a control socket's message names in "type". False with the
// reason.
bool readKind(const nlohmann::json &object, ApiKind &out, std::string &error);

// An answer as HTTP and the control socket give it: the status and the
// JSON body. (The check takes nlohmann::json's noexcept move for one that
// may throw.)
struct Reply { // NOLINT(bugprone-exception-escape)
  unsigned status = 200;
  nlohmann::json body;
};
Reply replyTo(const common::Answer &answer);

} // namespace console

#endif
