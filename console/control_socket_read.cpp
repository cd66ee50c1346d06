// The control socket's reading: a file of its own, as each of the
// socket's operations instantiates a large part of Beast's WebSocket
// templates.
#include "control_socket.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <utility>

namespace console {

using boost::beast::error_code;

void ControlSocket::read() {
  ws_.async_read(
      buffer_, [self = shared_from_this()](error_code error, std::size_t) {
        if (error)
          return self->ended();
        self->parts_.table.touch(self->id_);
        const std::string text =
            boost::beast::buffers_to_string(self->buffer_.data());
        self->buffer_.consume(self->buffer_.size());
        socketMessage(self->parts_, self->owner_, self->client_, text,
                      [weak = self->weak_from_this()](
                          std::shared_ptr<const std::string> message) {
                        if (auto socket = weak.lock())
                          socket->send(std::move(message));
                      });
        self->read();
      });
}

} // namespace console
