// The console's paths, and the access rules in front of them.
#include "routes.h"

#include "access.h"
#include "api_commands.h"
#include "assets.h"
#include "controller.h"
#include "extension.h"
#include "host_port.h"
#include "tool_rules.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace console {
namespace {

// The path must match an entry's exactly, with "/" standing for the index page. The pointer given
// is into kAssets, so nobody frees it; null means no such file.
const Asset *assetAt(std::string_view path) {
  if (path == "/")
    path = "/index.html";
  for (std::size_t i = 0; i < kAssetCount; ++i)
    if (path == kAssets[i].path)
      return &kAssets[i];
  return nullptr;
}

// A request's path: /api/ and its kind's name.
bool requestKind(std::string_view path, ApiKind &kind) {
  constexpr std::string_view api = "/api/";
  // The prefix is compared first, which also keeps the second substr in range: a path shorter than
  // "/api/" compares unequal and never gets there.
  return path.substr(0, api.size()) == api &&
         kindNamed(path.substr(api.size()), kind);
}

// The server's own paths but for the files and the commands.
constexpr std::string_view kSessionPath = "/api/session";
constexpr std::string_view kCapabilitiesPath = "/api/capabilities";
constexpr std::string_view kEventsPath = "/api/events";
constexpr std::string_view kSocketPath = "/api/socket";
constexpr std::string_view kPresetsPath = "/api/presets";
// routeOf looks paths up here, so a path served by page() but not listed here, nor an asset or a
// command, would be counted as "other".
constexpr std::array<std::string_view, 7> kOwnPaths{
    kSessionPath, kCapabilitiesPath, kEventsPath, kSocketPath,
    kPresetsPath, kMetricsPath,      kHealthPath};

bool ownPort(const Extension &extension, unsigned port) {
  const std::vector<int> own = extension.ports();
  return std::find(own.begin(), own.end(), static_cast<int>(port)) != own.end();
}

} // namespace

// Sets no content type, so the answer carries the one HttpResponse starts with; callers with
// another kind of body fill a response themselves.
HttpResponse jsonResponse(unsigned status, const nlohmann::json &body,
                          bool close) {
  HttpResponse response;
  response.status = status;
  response.body = body.dump();
  response.close = close;
  return response;
}

// options and connections are kept by reference and must outlive the Routes, while the access
// policy is put together once, here.
Routes::Routes(Controller &controller, const ServeOptions &options,
               const ConnectionTable &connections)
    : controller_(controller), options_(options),
      connections_(connections), policy_{options.token,
                                         machineNames(options.hostNames)} {
  if (!common::isAnyAddress(options.host))
    policy_.names.push_back(options.host);
}

// Access comes first and the kind after it, so a path is told apart only for a request that
// passed. What matches no branch keeps the default Kind::Request, unknown paths too; those get
// their 404 later, from page() or command().
Routes::Verdict Routes::screen(const HttpRequest &head, bool upgrade) const {
  Verdict verdict;
  const RequestFacts facts{head.method,
                           std::string(head.path()),
                           std::string(head.header("Host")),
                           std::string(head.header("Origin")),
                           std::string(head.header("Content-Type")),
                           std::string(head.header("Authorization")),
                           head.query("token"),
                           head.local,
                           head.secure,
                           std::string(head.header("Sec-WebSocket-Protocol"))};
  const Extension *extension = options_.extension;
  // The extension's paths, and any path on a port of its own.
  const bool mounted = extension != nullptr &&
                       (head.path().substr(0, extension->prefix().size()) ==
                            extension->prefix() ||
                        ownPort(*extension, head.port));
  // One test serves both rule sets: a Refusal converts to true when it refuses. Those of the
  // extension's requests go through mountedAccess, the rest through checkAccess.
  if (const Refusal refused = mounted ? mountedAccess(*extension, facts)
                                      : checkAccess(policy_, facts)) {
    const auto status = static_cast<unsigned>(refused.status);
    verdict.kind = Kind::Refused;
    // The extension words its own refusals, since its clients may not expect the console's JSON.
    verdict.refusal = mounted
                          ? extension->refusal(status, refused.reason)
                          : jsonResponse(status, {{"error", refused.reason}});
    // The head is judged before the body is read, so a body may still be on its way; on a
    // connection kept open it would be taken for the next request.
    verdict.refusal.close = true;
  } else if (mounted) {
    verdict.kind = Kind::Mounted;
    verdict.maxBody = extension->maxBody();
  } else if (head.method == "GET" && head.path() == kEventsPath) {
    verdict.kind = Kind::Events;
  } else if (head.method == "GET" && head.path() == kSocketPath) {
    // Without an upgrade the path is refused with 426. The refusal is filled in either way, but it
    // counts only for Kind::Refused.
    verdict.kind = upgrade ? Kind::Socket : Kind::Refused;
    verdict.refusal =
        jsonResponse(426, {{"error", "this path takes a WebSocket"}}, true);
  }
  return verdict;
}

// The server's rule, then the service's media types for what it is sent;
// its methods and users are its own.
Refusal Routes::mountedAccess(const Extension &extension,
                              const RequestFacts &facts) const {
  if (Refusal refused = checkReach(policy_, facts))
    return refused;
  // Only a POST is held to the media types; other methods pass with whatever Content-Type they
  // give, or none.
  if (facts.method == "POST" &&
      !isMediaType(facts.contentType, extension.mediaTypes()))
    return {415, extension.mediaTypeRule()};
  return {};
}

// Mounted is tested before the method, so that a POST to the extension is not read as a console
// command. Refused, Events and Socket are for the caller to deal with: here they would be treated
// as plain requests.
void Routes::handle(const HttpRequest &request, const Verdict &verdict,
                    std::function<void(HttpResponse)> respond) {
  if (verdict.kind == Kind::Mounted)
    return controller_.extension(request, std::move(respond));
  if (request.method == "POST")
    return command(request, std::move(respond));
  // page() answers before it returns and can borrow respond; the other two take it over, as their
  // answer may come later.
  page(request, respond);
}

// The files are tried first, then the server's own paths. The method is not looked at: whatever is
// not a POST comes here and is answered as a GET would be.
void Routes::page(const HttpRequest &request,
                  const std::function<void(HttpResponse)> &respond) {
  const std::string_view path = request.path();
  if (const Asset *asset = assetAt(path)) {
    // Whole, whatever the Range header asks: the files are small.
    HttpResponse response;
    response.contentType = asset->type;
    response.body.assign(reinterpret_cast<const char *>(asset->data),
                         asset->size);
    return respond(std::move(response));
  }
  if (path == kSessionPath)
    return respond(jsonResponse(200, controller_.session()));
  if (path == kPresetsPath)
    return respond(presets(request));
  if (path == kMetricsPath) {
    HttpResponse response;
    response.contentType = kMetricsType;
    // The controller does not hold the connection table, so the count is handed to it at the
    // moment of asking.
    response.body = controller_.metricsText(connections_.size());
    return respond(std::move(response));
  }
  if (path == kHealthPath)
    return respond(health());
  if (path == kCapabilitiesPath) {
    HttpResponse response;
    response.contentType = "application/xml";
    const char *document = controller_.capabilities();
    // A std::string must not be assigned a null pointer, so a missing document becomes an empty
    // body.
    response.body = document != nullptr ? document : "";
    return respond(std::move(response));
  }
  respond(jsonResponse(404, {{"error", "not found"}}));
}

// ?camera=N, or the first camera.
HttpResponse Routes::presets(const HttpRequest &request) const {
  const std::string asked = request.query("camera");
  std::int32_t camera = controller_.firstCamera();
  // camera already holds the first camera and is parsed over only when the query gives a value: no
  // value lists the first camera's presets, "x" gets 400, and a number that no camera has gets
  // 404.
  if (!asked.empty() && !common::parseInt32(asked, camera))
    return jsonResponse(400, {{"error", "'camera' must be an integer"}});
  if (!controller_.hasCamera(camera))
    return jsonResponse(404, {{"error", "no such camera"}});
  return jsonResponse(200, controller_.presets(camera));
}

// 200 while every line is up; 503 with each lost line's reason while one
// is lost, for a monitor that reads the status alone.
HttpResponse Routes::health() const {
  HttpResponse response;
  response.contentType = "text/plain; charset=utf-8";
  const std::vector<std::string> lost = controller_.lostLines();
  // With two lines lost the body is their two reasons, one a line, and no "ok".
  response.body = lost.empty() ? "ok\n" : "";
  for (const std::string &line : lost)
    response.body += line + "\n";
  if (!lost.empty())
    response.status = 503;
  return response;
}

// The answers come from a fixed set, so a client trying random paths cannot add counters without
// end: "/" counts as "/index.html", a known command as its own path, and an unknown "/api/x" as
// "other".
std::string Routes::routeOf(const HttpRequest &request,
                            const Verdict &verdict) const {
  // screen() gives Mounted only when there is an extension, so the pointer is not null here.
  if (verdict.kind == Kind::Mounted)
    return options_.extension->prefix();
  const std::string_view path = request.path();
  ApiKind kind{};
  if (const Asset *asset = assetAt(path))
    return asset->path;
  for (const std::string_view own : kOwnPaths)
    if (path == own)
      return std::string(own);
  if (requestKind(path, kind))
    return std::string(path);
  return "other";
}

void Routes::command(const HttpRequest &request,
                     std::function<void(HttpResponse)> respond) {
  ApiKind kind{};
  if (!requestKind(request.path(), kind))
    return respond(jsonResponse(404, {{"error", "not found"}}));
  nlohmann::json body;
  Request asked;
  std::string error;
  // readRequest runs only on a body that readObject accepted, and error holds the message of
  // whichever failed first.
  if (!readObject(request.body, body, error) ||
      !readRequest(kind, body, asked, error))
    return respond(jsonResponse(400, {{"error", error}}));
  // Set after the body is read, so that the source is the client as the server knows it, whatever
  // the body says.
  asked.source.where = request.client;
  controller_.submit(asked,
                     [respond = std::move(respond)](const Answer &answer) {
                       const Reply reply = replyTo(answer);
                       respond(jsonResponse(reply.status, reply.body));
                     });
}

} // namespace console
