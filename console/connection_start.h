// A new connection of the server, from its accepted socket: it enters the
// table of connections and reads its first request. Apart from
// connection.h, so that the server's own file does not compile Beast.
#ifndef PTZCONSOLE_CONNECTION_START_H
#define PTZCONSOLE_CONNECTION_START_H

#include "server_parts.h"

#include <boost/asio/ip/tcp.hpp>

namespace console {

void startConnection(boost::asio::ip::tcp::socket socket, ServerParts &parts);

} // namespace console

#endif
