// One HTTP request and its response as the console's routes, and any
// handler mounted beside them, see them: plain values, free of the HTTP
// library, read whole before a handler is called.
#ifndef PTZCONSOLE_HTTP_EXCHANGE_H
#define PTZCONSOLE_HTTP_EXCHANGE_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ptzconsole {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method; // "GET", "POST", ...
  std::string target; // as sent: "/api/events?token=..."
  HttpHeaders headers;
  std::string body;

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
};

// A handler for every path under a prefix ("/onvif/"), such as another
// protocol's service on the same port. The console's access rules (token,
// JSON bodies) do not apply to it, since it brings its own; the transport's
// limits and deadlines do, with a body limit of its own.
struct Mount {
  std::string prefix;
  std::size_t maxBody = std::size_t{64} * 1024;
  std::function<HttpResponse(const HttpRequest &)> handler;
};

} // namespace ptzconsole

#endif
