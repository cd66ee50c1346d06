// A page's control socket (a WebSocket on /api/socket): its requests in,
// each answered with a reply once the line has taken it, and the event
// stream out on the same socket. When it closes, every camera whose motion
// it started, and nobody changed since, gets the all-stop frame at once,
// rather than when the lease runs out.
#ifndef PTZCONSOLE_CONTROL_SOCKET_H
#define PTZCONSOLE_CONTROL_SOCKET_H

#include "outbox.h"
#include "server_parts.h"
#include "transport.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <memory>
#include <string>

namespace console {

class ControlSocket : public std::enable_shared_from_this<ControlSocket>,
                      public OutboxClient {
public:
  // client: the page's address, for the log.
  ControlSocket(Transport stream, ServerParts &parts, ConnectionTable::Id id,
                std::string client);
  ~ControlSocket() override;
  ControlSocket(const ControlSocket &) = delete;
  ControlSocket &operator=(const ControlSocket &) = delete;

  // Completes the handshake of the upgrade request.
  void start(const boost::beast::http::request<boost::beast::http::string_body>
                 &upgrade);
  void deliver(const std::shared_ptr<const Event> &event) override;
  void close() override;

private:
  void opened();
  void read();
  bool finished() const override { return ended_; }
  void writeFront() override;
  void ended();
  void letGo();

  // Without permessage-deflate, which the server never offers.
  boost::beast::websocket::stream<Transport, false> ws_;
  boost::beast::flat_buffer buffer_;
  ServerParts &parts_;
  ConnectionTable::Id id_;
  Owner owner_;
  std::string client_;
  bool ended_ = false;
  bool released_ = false; // the page's motion stopped
};

} // namespace console

#endif
