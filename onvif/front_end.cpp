// The front end's request handling: HTTP checks, the envelope, the
// operation, the user, then the operation itself; every failure a fault.
#include "front_end.h"

#include "host_port.h"
#include "services.h"
#include "tool_rules.h"

#include <algorithm>
#include <utility>

namespace onvif {
namespace {

// Takes one HTTP request through a fixed chain of checks to an ONVIF operation and wraps what it
// returns in a SOAP envelope. The handler settles path and method first, then size, media type,
// envelope, operation and user, and only then runs the operation. From the size check on, a
// refusal is thrown as a FaultError and turned into a response in one catch block, so a step needs
// no error return. The constructor builds the shared services and the device list, whose order the
// port lookup depends on.
constexpr std::string_view kSoapType = "application/soap+xml; charset=utf-8";

HttpResponse response(int status, std::string_view type, std::string body,
                      HttpHeaders headers = {}) {
  HttpResponse out;
  out.status = static_cast<unsigned>(status);
  out.contentType = std::string(type);
  out.body = std::move(body);
  out.headers = std::move(headers);
  return out;
}

// The fault carries its own HTTP status, so the status line and the SOAP body come from the same
// object and cannot disagree.
HttpResponse faultResponse(const Fault &fault) {
  return response(fault.status, kSoapType, faultEnvelope(fault));
}

} // namespace

HttpResponse lineLostResponse(const std::string &reason) {
  return faultResponse({FaultCode::Receiver,
                        {"ter:Action"},
                        "the serial line failed: " + reason,
                        500});
}

HttpResponse refusalResponse(int status, const std::string &reason) {
  return faultResponse({FaultCode::Sender, {}, reason, status});
}

namespace {

// The handler compares a fault's first subcode with this text to mark a response as refused
// credentials, so a refusal of the user must keep it in first place.
constexpr const char *kNotAuthorized = "ter:NotAuthorized";

FaultError notAuthorized(int status, const std::string &reason =
                                         "the action requires a user; the "
                                         "sender is not one") {
  return FaultError({FaultCode::Sender, {kNotAuthorized}, reason, status});
}

// Without a '?' find gives npos and substr keeps the whole target; "/onvif/x?a=1" gives
// "/onvif/x".
std::string pathOf(const std::string &target) {
  return target.substr(0, target.find('?'));
}

// The Host header when it is a plain host[:port], else the fallback: it
// goes back into the addresses the responses give. A Host without a port
// gets the fallback's: libonvif names the host alone whatever the port.
std::string hostOf(const HttpRequest &request, const std::string &fallback) {
  constexpr common::HostPortRule rule{true, false, false};
  const std::string header(request.header("Host"));
  common::HostPort host;
  common::HostPort fallen;
  std::string why;
  // An empty, overlong or unparsable header gives the fallback unchanged, so the client's text
  // reaches the response's addresses only after it has parsed as a host.
  if (header.empty() || header.size() > 255 ||
      !common::parseHostPort(header, rule, host, why))
    return fallback;
  if (host.port < 0 && common::parseHostPort(fallback, rule, fallen, why))
    host.port = fallen.port;
  return host.port < 0 ? common::urlHost(host.host)
                       : common::joinHostPort(host.host, host.port);
}

// The device a request that came in at `port` is for: 0, the gateway,
// unless it is a camera's own port.
std::size_t deviceAt(const Options &options, int port) {
  // The result indexes the services' device list, where the gateway comes first, hence the plus
  // one: with camera ports 8001 and 8002, a request at 8002 gives 2. If a port is listed twice,
  // the first entry wins.
  for (std::size_t i = 0; i < options.cameraPorts.size(); ++i)
    if (options.cameraPorts[i].port == port)
      return i + 1;
  return 0;
}

// "host[:port]" with this port instead.
std::string withPort(const std::string &host, int port) {
  common::HostPort read;
  std::string why;
  return common::joinHostPort(
      common::parseHostPort(host, {true, false, false}, read, why) ? read.host
                                                                   : host,
      port);
}

void checkContentType(const HttpRequest &request) {
  const std::string_view type = request.header("Content-Type");
  // Parameters are cut off and case is ignored, so "Text/XML; charset=utf-8" passes. An empty type
  // matches neither accepted one and ends in the 415.
  const std::string_view media = xml::trim(type.substr(0, type.find(';')));
  for (const std::string_view accepted : kSoapMediaTypes)
    if (common::sameButCase(media, accepted))
      return;
  throw FaultError(
      {FaultCode::Sender, {}, std::string(kSoapMediaTypeRule), 415});
}

const Operation &operationFor(xml::Node op) {
  const std::string name(xml::localName(op));
  // The element's namespace alone picks the service; the path the request was posted to plays no
  // part. Once a namespace matches, no other service is tried: an unknown name there is "not
  // supported", while a namespace that no service has is an unknown action.
  for (const ServiceInfo &service : kServices) {
    if (xml::namespaceOf(op) != service.ns)
      continue;
    for (const Operation &operation : service.operations())
      if (operation.name == name)
        return operation;
    throw notSupported("", name + " is not supported");
  }
  throw FaultError({FaultCode::Sender,
                    {"ter:UnknownAction"},
                    "unknown action " + name,
                    400});
}

std::optional<UsernameToken> usernameToken(xml::Node header) {
  const xml::Node token =
      xml::child(xml::child(header, ns::kSecurity, "Security"), ns::kSecurity,
                 "UsernameToken");
  if (token == nullptr)
    return std::nullopt;
  // An absent token gives nullopt, but a token with parts missing is still returned, for the
  // authenticator to judge. The hasNonce and hasCreated flags tell an element that is present but
  // empty from one that is absent.
  UsernameToken out;
  if (const xml::Node name = xml::child(token, ns::kSecurity, "Username"))
    out.username = xml::trimmedText(name);
  if (const xml::Node password = xml::child(token, ns::kSecurity, "Password")) {
    out.password = xml::trimmedText(password);
    out.passwordType = xml::attribute(password, "Type").value_or("");
  }
  if (const xml::Node nonce = xml::child(token, ns::kSecurity, "Nonce")) {
    out.hasNonce = true;
    out.nonce = xml::trimmedText(nonce);
    out.nonceEncoding = xml::attribute(nonce, "EncodingType").value_or("");
  }
  if (const xml::Node created = xml::child(token, ns::kUtility, "Created")) {
    out.hasCreated = true;
    out.created = xml::trimmedText(created);
  }
  return out;
}

} // namespace

// Braced initializers run left to right, so options is read whole before its auth part is moved
// out. The body below may still use the other options, but not auth.
FrontEnd::FrontEnd(Options options, Backend &backend, StateFile &stateFile,
                   State state)
    : services_(new Services{options,
                             backend,
                             stateFile,
                             std::move(state),
                             Authenticator(std::move(options.auth)),
                             {},
                             {}}) {
  std::vector<int> own;
  for (const CameraPort &camera : options.cameraPorts)
    own.push_back(camera.camera);
  // The host has made and saved them; a state without them is kept in
  // memory only.
  addCameraEndpoints(services_->state, own);
  // The gateway must be pushed first and the cameras after it in the order of cameraPorts, because
  // deviceAt returns positions in this list.
  services_->devices.push_back(
      {options.cameras, options.name, services_->state.endpoint});
  for (const int camera : own)
    services_->devices.push_back({{camera},
                                  cameraDeviceName(options, camera),
                                  services_->state.cameraEndpoints[camera]});
}

FrontEnd::~FrontEnd() = default;

State &FrontEnd::state() { return services_->state; }

std::vector<std::string> FrontEnd::paths() {
  std::vector<std::string> out;
  out.reserve(kServices.size());
  for (const ServiceInfo &service : kServices)
    out.emplace_back(service.path);
  return out;
}

namespace {

// Checks the user, if the device has any; HTTP Digest first when both are
// given. Throws the refusal: 401 with a challenge where HTTP Digest may
// still succeed, 400 for a refused token. Gives the user accepted, the
// token's when both are given; none when the device has no users.
std::string authorize(Services &services, const HttpRequest &request,
                      const Envelope &envelope, Effect effect, const Now &now,
                      HttpHeaders &challenge) {
  Authenticator &auth = services.auth;
  if (!auth.required())
    return {};
  const std::string authorization(request.header("Authorization"));
  bool digestAccepted = false;
  std::string reason;
  // Only the scheme is compared here, without case. An Authorization header of another scheme is
  // passed over and counts as no credentials.
  if (common::sameButCase(std::string_view(authorization).substr(0, 7),
                          "Digest ")) {
    const Verdict verdict = auth.checkDigest(
        authorization, request.method, request.target, now.steady, reason);
    if (verdict != Verdict::Accepted) {
      // The challenge goes out through the parameter because the throw below leaves no return
      // value. A stale verdict is passed on so that the client can retry with a new nonce without
      // asking its user again.
      challenge.push_back(
          {"WWW-Authenticate",
           auth.challenge(now.steady, verdict == Verdict::Stale)});
      throw notAuthorized(401, reason);
    }
    digestAccepted = true;
  }
  // The token is checked even after Digest has passed, so a request carrying both needs both to be
  // accepted.
  const std::optional<UsernameToken> token = usernameToken(envelope.header);
  if (token && auth.checkToken(*token, effect, request.client, now.utc,
                               reason) != Verdict::Accepted)
    throw notAuthorized(400, reason);
  // A request with no credentials at all ends here, and the challenge gives the client the nonce
  // it needs for a Digest attempt.
  if (!token && !digestAccepted) {
    challenge.push_back(
        {"WWW-Authenticate", auth.challenge(now.steady, false)});
    throw notAuthorized(401);
  }
  return token ? token->username : digestUser(authorization);
}

} // namespace

HttpResponse FrontEnd::handle(const HttpRequest &request, const Now &now) {
  const std::string path = pathOf(request.target);
  // A camera's own port brings every path here.
  if (path.rfind("/onvif/", 0) != 0)
    return response(404, "text/plain", "not found\n");
  if (request.method != "POST")
    return response(405, "text/plain", "ONVIF services take POST\n",
                    {{"Allow", "POST"}});
  if (std::none_of(kServices.begin(), kServices.end(),
                   [&](const ServiceInfo &s) { return s.path == path; }))
    // A client that asks for a service it was not offered (the event
    // service, say) reads a fault it can show, not an HTTP error page.
    return faultResponse(
        notSupported("NoSuchService", "no ONVIF service at this path").fault());
  // Declared outside the try so that the catch block can still send what authorize put in it; it
  // stays empty for other failures.
  HttpHeaders challenge;
  try {
    // Checked before any parsing, so an oversized body costs no XML work. A body of exactly
    // maxBody bytes still passes.
    if (request.body.size() > services_->options.maxBody)
      throw FaultError({FaultCode::Sender,
                        {},
                        "the request is over " +
                            std::to_string(services_->options.maxBody) +
                            " bytes",
                        413});
    checkContentType(request);
    const Envelope parsed = readEnvelope(request.body);
    // The operation must be known before the user is checked, since it decides whether a user is
    // needed and which effect the token is checked for. An unknown operation is therefore refused
    // without asking for credentials.
    const Operation &operation = operationFor(parsed.operation);
    const std::string user =
        operation.preAuth ? std::string()
                          : authorize(*services_, request, parsed,
                                      effectOf(operation.name), now, challenge);
    const int port = static_cast<int>(request.port);
    const std::size_t device = deviceAt(services_->options, port);
    // On a camera's own port the fallback takes that port, so that a Host header without one still
    // leads back to this camera and not to the gateway.
    const std::string fallback =
        device == 0 ? services_->options.fallbackHost
                    : withPort(services_->options.fallbackHost, port);
    Invocation invocation{*services_,
                          services_->devices[device],
                          parsed.operation,
                          now,
                          std::string(request.secure ? "https" : "http") +
                              "://" + hostOf(request, fallback),
                          {"onvif", user, request.client}};
    return response(200, kSoapType, envelope(operation.run(invocation)));
  } catch (const FaultError &error) {
    HttpResponse refused = faultResponse(error.fault());
    refused.headers = std::move(challenge);
    const std::vector<std::string> &subcodes = error.fault().subcodes;
    // This covers the 401 and the 400 refusals alike, as both carry the subcode. The empty test
    // comes first because front() on an empty vector is undefined, and some faults have no
    // subcodes.
    refused.credentialsRefused =
        !subcodes.empty() && subcodes.front() == kNotAuthorized;
    return refused;
  }
}

} // namespace onvif
