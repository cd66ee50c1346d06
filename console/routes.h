// What each request asks for: the access rules on its head (before its
// body is read; the same for every path, the extension's too), then the page's
// files, the session, the document and the commands, or the extension beside
// them. Event streams and control sockets are only recognised here; the
// connection hands itself over to them.
#ifndef PTZCONSOLE_ROUTES_H
#define PTZCONSOLE_ROUTES_H

#include "access.h"
#include "connection_table.h"
#include "http_exchange.h"
#include "http_limits.h"
#include "serve_options.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace console {

using common::HttpRequest;
using common::HttpResponse;

class Controller;
class Extension;

class Routes {
public:
  Routes(Controller &controller, const ServeOptions &options,
         const ConnectionTable &connections);

  enum class Kind { Refused, Request, Mounted, Events, Socket };
  struct Verdict {
    Kind kind = Kind::Request;
    HttpResponse refusal; // Refused: answer it and close
    std::size_t maxBody = limits::kMaxBody;
  };
  // From the head alone; `upgrade` when it asks for a WebSocket.
  Verdict screen(const HttpRequest &head, bool upgrade) const;

  // A whole request of Kind::Request or Kind::Mounted. respond is called
  // once: at once, or when the line has written the frames.
  void handle(const HttpRequest &request, const Verdict &verdict,
              std::function<void(HttpResponse)> respond);

  Controller &controller() { return controller_; }

  // The route a request took, as the metrics count it: one of the server's
  // own paths, the extension's prefix, or "other", never the path a client
  // made up.
  std::string routeOf(const HttpRequest &request, const Verdict &verdict) const;

private:
  Refusal mountedAccess(const Extension &extension,
                        const RequestFacts &facts) const;
  void page(const HttpRequest &request,
            const std::function<void(HttpResponse)> &respond);
  void command(const HttpRequest &request,
               std::function<void(HttpResponse)> respond);
  HttpResponse health() const;
  HttpResponse presets(const HttpRequest &request) const;

  Controller &controller_;
  const ServeOptions &options_;
  const ConnectionTable &connections_;
  AccessPolicy policy_;
};

// A JSON answer; refusals close the connection (see Connection).
HttpResponse jsonResponse(unsigned status, const nlohmann::json &body,
                          bool close = false);

} // namespace console

#endif
