// Who may use the server, on every route: the console's page and API and
// any service beside them. On the loopback address alone the machine's own
// users may, as with any local tool; on any other address the API takes a
// token, because anyone on the network could otherwise move the camera.
// Whatever the address, a request must name this server in its Host header
// and come from no other page: a page elsewhere can send requests here
// (rebinding its own name to this machine, or with no-cors), but never
// without its own Origin or its own name.
#ifndef PTZCONSOLE_ACCESS_H
#define PTZCONSOLE_ACCESS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// The monitoring paths: the metrics take the token as the API does; the
// health check, which says only whether the line is up, takes none.
inline constexpr std::string_view kMetricsPath = "/metrics";
inline constexpr std::string_view kHealthPath = "/healthz";

// 127.0.0.1, localhost and ::1 (with or without brackets).
bool isLoopback(std::string_view host);

// The addresses a client reaches a server listening on `host` at: that
// host, or for 0.0.0.0 and :: each IPv4 address of the machine's interfaces
// that are up (loopback first), never the wildcard itself.
std::vector<std::string> reachableHosts(const std::string &host);

// 128 random bits as 32 hexadecimal digits.
std::string generateToken();

// The shortest token taken for a listener off loopback: 128 bits written
// in the 64 characters a URL carries as they are (A-Z a-z 0-9 - _).
inline constexpr std::size_t kMinRemoteToken = 22;
// What is wrong with a token for a listener at host ("--token: ..."), or
// "" when nothing is.
std::string tokenProblem(std::string_view host, std::string_view token);

// Compares in time that depends only on the lengths, so that the token
// cannot be guessed one character at a time from response times.
bool sameToken(std::string_view given, std::string_view expected);

struct AccessPolicy {
  std::string token; // empty: none required (loopback only)
  // What a Host header may name besides a loopback name and the address
  // the request came in on: this machine's names and configured ones.
  std::vector<std::string> names;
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
  std::string local;          // the address the connection came in on
  bool secure = false;        // over TLS: the page's origin is https://
  std::string protocols;      // Sec-WebSocket-Protocol, for the token
};

struct Refusal {
  int status = 0; // 0: the request may proceed
  std::string reason;
  explicit operator bool() const { return status != 0; }
};

// The rule of every route, from the head alone: 403 for a Host that names
// neither this server nor a configured name, or an Origin other than the
// server's own (the page's).
Refusal checkReach(const AccessPolicy &policy, const RequestFacts &request);

// The WebSocket subprotocols of the page's control socket: this one, which
// the server names in its answer, and beside it the token as
// "ptzhost.token.HEX" (its UTF-8 bytes in hexadecimal), since a browser
// sets no header on a WebSocket and a URL would carry the token into logs,
// history and Referer headers.
constexpr std::string_view kSocketProtocol = "ptzhost";
bool offersSocketProtocol(std::string_view protocols);
// The token a Sec-WebSocket-Protocol list carries; "" when none, or when
// it is not hexadecimal.
std::string socketProtocolToken(std::string_view protocols);

// Whether a media type (parameters and case aside) is one of these.
bool isMediaType(std::string_view contentType,
                 const std::vector<std::string_view> &accepted);

// The console's own routes: checkReach, then 401 for an API call (or the
// metrics) without the token (a bearer header, the socket's protocol, or
// ?token=), 405 for a method other than GET or POST, 415 for a POST without
// a JSON body.
Refusal checkAccess(const AccessPolicy &policy, const RequestFacts &request);

// The names a Host header may give for this machine beside its addresses:
// its host name, alone and as "NAME.local" (multicast DNS), then `extra`.
std::vector<std::string> machineNames(const std::vector<std::string> &extra);

} // namespace console

#endif
