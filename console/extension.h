// A service beside the console on its port and its line (such as the ONVIF
// front end): the requests under a path prefix, answered on the server's
// event loop with the console at hand (whose leases end the motion it
// asks for), and its start and end. The server knows only this, so that
// the service can be attached to any transport in a few lines.
#ifndef PTZCONSOLE_EXTENSION_H
#define PTZCONSOLE_EXTENSION_H

#include "console.h"
#include "http_exchange.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace console {

using common::HttpHeaders;
using common::HttpRequest;
using common::HttpResponse;

class Extension {
public:
  virtual ~Extension() = default;

  // Every request whose path starts with it comes here, whatever its
  // method, once the server's rule for every path let it through (its Host
  // names this server, no other page sent it); its users are its own. The
  // transport's limits and deadlines apply.
  virtual std::string prefix() const = 0;
  // The media types a POST to it must say, and the refusal's words for
  // one that does not; checked before the body is read.
  virtual std::vector<std::string_view> mediaTypes() const = 0;
  virtual std::string mediaTypeRule() const = 0;
  // The answer to a request on its paths that the server refused, in the
  // service's own form; the connection closes after it.
  virtual HttpResponse refusal(unsigned status,
                               const std::string &reason) const = 0;
  // The largest body it reads; the transport refuses larger ones.
  virtual std::size_t maxBody() const = 0;
  // Ports of its own, on the transport's address, where it answers every
  // request whatever its path (and the console none).
  virtual std::vector<int> ports() const { return {}; }

  // What serve says at its start of where a client reaches the service,
  // at an address of the console's port: lines such as "device at URL".
  virtual std::vector<std::string> announce(const std::string &host,
                                            int port) const {
    (void)host;
    (void)port;
    return {};
  }
  // Before anything is served: where the transport listens (the port as
  // bound).
  virtual void started(const std::string &host, int port) = 0;
  // A request read whole. Its answer is held until the frames it queued on
  // the console are written (or replaced by a later stop), so that success
  // means they went out.
  virtual HttpResponse handle(Console &console, const HttpRequest &request) = 0;
  // The answer instead, when the line was lost before they went out.
  virtual HttpResponse lineLost(const std::string &reason) = 0;
  // When the server begins to stop, before the console's final stops go
  // out; a request that still comes is refused by the closing console.
  virtual void stopping() = 0;
};

} // namespace console

#endif
