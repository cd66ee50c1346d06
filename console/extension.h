// A service beside the console on its port and its lines (such as the ONVIF
// front end): the requests under a path prefix, answered on the server's
// event loop with the cameras at hand (whose leases end the motion it
// asks for), and its start and end. The server knows only this, so that
// the service can be attached to any transport in a few lines.
#ifndef PTZCONSOLE_EXTENSION_H
#define PTZCONSOLE_EXTENSION_H

#include "axes.h"
#include "http_exchange.h"
#include "line_scheduler.h"
#include "request.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

using common::Answer;
using common::HttpHeaders;
using common::HttpRequest;
using common::HttpResponse;
using common::Request;

// The cameras of every line, by their ids (common/camera_id.h), as an
// extension's requests reach them: each on its own line's console.
class ConsoleLines {
public:
  virtual ~ConsoleLines() = default;
  // As Console::submit for the camera the request names (none: the first
  // line's first camera): UnknownCamera for an id of no camera, LineLost
  // while its line is lost, whatever the request.
  virtual Answer submit(const Request &request, Clock::time_point now) = 0;
  // What the camera's leased move is now (all zero for none, or an id of
  // no camera).
  virtual common::Axes motion(int camera) const = 0;
};

// How a request ended, told its requester once: at once, or when its line
// has taken its frames (or why it never will).
using Answerer = std::function<void(const Answer &)>;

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
  // the lines are written (or replaced by a later stop), so that success
  // means they went out.
  virtual HttpResponse handle(ConsoleLines &lines,
                              const HttpRequest &request) = 0;
  // The answer instead, when the line was lost before they went out.
  virtual HttpResponse lineLost(const std::string &reason) = 0;
  // When the server begins to stop, before the console's final stops go
  // out; a request that still comes is refused by the closing console.
  virtual void stopping() = 0;
};

} // namespace console

#endif
