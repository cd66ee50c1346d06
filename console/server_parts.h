// What every connection of the server reaches: the table of connections,
// the routes, the event hub and the console on the event loop.
#ifndef PTZCONSOLE_SERVER_PARTS_H
#define PTZCONSOLE_SERVER_PARTS_H

#include "connection_table.h"

#include <boost/beast/http/fields.hpp>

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

// The headers of every response: nothing cached, types as declared, no
// framing by other pages.
void addConsoleHeaders(boost::beast::http::fields &fields);

} // namespace console

#endif
