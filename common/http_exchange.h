// One HTTP request and its response as the console's routes, the ONVIF
// front end and any extension beside them see them: plain values, free of
// the HTTP library, read whole before a handler is called.
#ifndef PSP_COMMON_HTTP_EXCHANGE_H
#define PSP_COMMON_HTTP_EXCHANGE_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method; // "GET", "POST", ...
  std::string target; // as sent: "/api/events?token=..."
  HttpHeaders headers;
  std::string body;
  std::string client;  // the peer's address
  unsigned port = 0;   // the local port it came in at
  std::string local;   // the address the connection came in on
  bool secure = false; // it came over TLS

  // The value of the first header of that name (any case), or "".
  std::string_view header(std::string_view name) const;
  // The target up to '?', and one query parameter, percent-decoded.
  std::string_view path() const;
  std::string query(std::string_view name) const;
};

struct HttpResponse {
  unsigned status = 200;
  std::string contentType = "application/json";
  std::string body;
  HttpHeaders headers; // beside the console's own
  bool close = false;  // close the connection after it
  // Counted and logged as a refusal of credentials: every 401, and a
  // refusal that needs another status (ONVIF answers a bad token with 400).
  bool credentialsRefused = false;
};

} // namespace common

#endif
