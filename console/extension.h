// A service beside the console on its port and its line (such as the ONVIF
// front end): the requests under a path prefix, answered under the
// console's lock with the console at hand, deadlines of its own kept by the
// line's thread, and its start and end. The server knows only this, so
// that the service can be attached to any transport in a few lines.
#ifndef PTZCONSOLE_EXTENSION_H
#define PTZCONSOLE_EXTENSION_H

#include "console.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ptzconsole {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request as the transport read it, whole.
struct ExtensionRequest {
  std::string method;
  std::string target; // path and query, as sent
  HeaderList headers;
  std::string body;
  std::string client; // the peer's address
};

struct ExtensionResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  HeaderList headers; // sent as they are: WWW-Authenticate, Allow
};

class Extension {
public:
  virtual ~Extension() = default;

  // Every request whose path starts with it comes here, whatever its
  // method; the console's own access rules do not apply, since the
  // extension brings its own.
  virtual std::string prefix() const = 0;
  // The largest body it reads; the transport refuses larger ones.
  virtual std::size_t maxBody() const = 0;

  // Before anything is served: where the transport listens (the port as
  // bound).
  virtual void started(const std::string &host, int port) = 0;
  // Under the lock.
  virtual ExtensionResponse handle(Console &console,
                                   const ExtensionRequest &request) = 0;
  // Under the lock, from the line's thread, whenever the console is ticked;
  // returns when it wants to be ticked next, if ever.
  virtual std::optional<Clock::time_point> tick(Console &console,
                                                Clock::time_point now) = 0;
  // When the server begins to stop, before the console's final stops go
  // out; a request that still comes is refused by the closing console.
  virtual void stopping() = 0;
};

} // namespace ptzconsole

#endif
