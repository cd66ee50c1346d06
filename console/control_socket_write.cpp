// The control socket's writing: a file of its own, as each of the
// socket's operations instantiates a large part of Beast's WebSocket
// templates.
#include "control_socket.h"

#include <boost/beast/websocket.hpp>

namespace console {

void ControlSocket::writeFront() {
  ws_.async_write(
      boost::asio::buffer(out_.front()),
      [self = shared_from_this()](boost::beast::error_code error, std::size_t) {
        self->wrote(!error);
      });
}

} // namespace console
