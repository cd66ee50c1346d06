// What every connection of the server reaches: the table of connections,
// the routes, the event hub and the console on the event loop, and what a
// connection asks of the console. Those requests are compiled apart
// (server_parts.cpp), so that the files that run Beast's operations never
// follow the console's own headers, and a change there rebuilds none of
// them.
#ifndef PTZCONSOLE_SERVER_PARTS_H
#define PTZCONSOLE_SERVER_PARTS_H

#include "connection_table.h"
#include "http_exchange.h"
#include "owner.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace console {

// References only: a file that reaches none of them compiles without them.
class Controller;
class EventHub;
class Routes;
class TlsIdentity;

struct ServerParts {
  ConnectionTable &table;
  Routes &routes;
  EventHub &hub;
  Controller &controller;
  TlsIdentity *tls; // every connection speaks TLS when set
};

// The answer to a request, on the route it took: counted, and said.
void countAnswer(ServerParts &parts, const common::HttpRequest &request,
                 const std::string &route, unsigned status,
                 bool credentialsRefused);

// A request refused, as {"error": reason}; the connection closes after it.
common::HttpResponse refusal(unsigned status, const std::string &reason);

// What a new event stream or control socket begins with, as JSON texts.
std::vector<std::string> greeting(ServerParts &parts);

// A control socket: its owner of motions, its messages, and its end.
using SocketSend = std::function<void(std::shared_ptr<const std::string>)>;
Owner newOwner(ServerParts &parts);
// One message of the page (its address `client`): answered through `send`,
// at once (a ping, a message that cannot be read) or once the line has
// taken the command's frames.
void socketMessage(ServerParts &parts, Owner owner, const std::string &client,
                   const std::string &text, const SocketSend &send);
// The socket went away: the motion it started stops now.
void release(ServerParts &parts, Owner owner);

} // namespace console

#endif
