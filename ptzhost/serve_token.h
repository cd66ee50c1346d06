// The console's access token, kept across restarts so that an open page
// reconnects to the restarted server without a new address: --token T,
// else $PTZHOST_TOKEN (out of sight of `ps`), else the token file's, made
// with a new token (readable by its owner alone) when it is missing.
#ifndef PTZHOST_SERVE_TOKEN_H
#define PTZHOST_SERVE_TOKEN_H

#include <string>

namespace ptzhost {

inline constexpr const char *kTokenVariable = "PTZHOST_TOKEN";

// What a token may hold: it is one line, and travels in headers.
bool isTokenText(const std::string &token);

// Sets token from the variable's value (variable: its value, or null) or
// the file, unless it is set already; true without a change when neither
// is given. False with the reason naming where the token came from.
bool keptToken(std::string &token, const char *variable,
               const std::string &file, std::string &error);

} // namespace ptzhost

#endif
