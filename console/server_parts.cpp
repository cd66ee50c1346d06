// What a connection asks of the console, on the event loop.
#include "server_parts.h"

#include "api_commands.h"
#include "controller.h"
#include "routes.h"

#include <utility>

namespace console {

// A refused credential is said as a warning, every other answer at the
// debug level; both held to a few lines a second, since a peer can send as
// many as it likes.
void countAnswer(ServerParts &parts, const common::HttpRequest &request,
                 const std::string &route, unsigned status,
                 bool credentialsRefused) {
  Controller &controller = parts.controller;
  credentialsRefused = credentialsRefused || status == 401;
  controller.metrics().answered(route, status, credentialsRefused);
  std::string said = request.method + " " + std::string(request.path()) +
                     " from " +
                     (request.client.empty() ? "?" : request.client) + ": " +
                     std::to_string(status);
  if (credentialsRefused)
    controller.log().peer(common::LogLevel::Warning,
                          "refused credentials: " + said);
  else
    controller.log().peer(common::LogLevel::Debug, said);
}

common::HttpResponse refusal(unsigned status, const std::string &reason) {
  return jsonResponse(status, {{"error", reason}}, true);
}

std::vector<std::string> greeting(ServerParts &parts) {
  return parts.controller.greeting();
}

Owner newOwner(ServerParts &parts) { return parts.controller.newOwner(); }

void release(ServerParts &parts, Owner owner) {
  parts.controller.release(owner);
}

namespace {

void sendReply(const SocketSend &send, const nlohmann::json &ref,
               const Reply &reply) {
  nlohmann::json message = reply.body;
  message["type"] = "reply";
  message["status"] = reply.status;
  if (!ref.is_null())
    message["ref"] = ref;
  send(std::make_shared<const std::string>(message.dump()));
}

} // namespace

// Commands are read on while earlier ones wait for the line, so that a
// stop can supersede a move still waiting.
void socketMessage(ServerParts &parts, Owner owner, const std::string &client,
                   const std::string &text, const SocketSend &send) {
  nlohmann::json message;
  ApiKind kind{};
  Request request;
  std::string error;
  if (!readObject(text, message, error))
    return sendReply(send, nullptr, {400, {{"error", error}}});
  const nlohmann::json ref = message.value("ref", nlohmann::json());
  // The page's heartbeat, answered at once: it waits for no line.
  if (message.value("type", nlohmann::json()) == "ping")
    return send(std::make_shared<const std::string>(
        nlohmann::json{{"type", "pong"}, {"ref", ref}}.dump()));
  if (!readKind(message, kind, error) ||
      !readRequest(kind, message, request, error))
    return sendReply(send, ref, {400, {{"error", error}}});
  // Its motion is the page's: leased, and stopped when the socket closes.
  request.owner = owner;
  request.source.where = client;
  parts.controller.submit(request, [send, ref](const Answer &a) {
    sendReply(send, ref, replyTo(a));
  });
}

} // namespace console
