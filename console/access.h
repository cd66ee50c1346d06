// Who may use the console. On the loopback address alone the machine's own
// users may, as with any local tool; on any other address a token is
// required, because anyone on the network could otherwise move the camera.
#ifndef PTZCONSOLE_ACCESS_H
#define PTZCONSOLE_ACCESS_H

#include <string>
#include <string_view>

namespace ptzconsole {

// 127.0.0.1, localhost and ::1 (with or without brackets).
bool isLoopback(std::string_view host);

// 128 random bits as 32 hexadecimal digits.
std::string generateToken();

// Compares in time that depends only on the lengths, so that the token
// cannot be guessed one character at a time from response times.
bool sameToken(std::string_view given, std::string_view expected);

struct AccessPolicy {
  std::string token; // empty: none required (loopback only)
};

// What the access rules need to know of a request.
struct RequestFacts {
  std::string method;
  std::string path;
  std::string host;        // the Host header
  std::string origin;      // the Origin header, empty when absent
  std::string contentType; // for POST
  std::string authorization;
  std::string tokenParameter; // ?token=, for the event stream
};

// 0 when the request may proceed, else the HTTP status to refuse it with:
// 403 for a foreign origin or a foreign host name on a loopback listener
// (a page elsewhere that rebinds its name to this machine), 401 for an API
// call without the token, 405 for a method other than GET or POST, 415 for
// a POST without a JSON body.
int checkAccess(const AccessPolicy &policy, const RequestFacts &request);

} // namespace ptzconsole

#endif
