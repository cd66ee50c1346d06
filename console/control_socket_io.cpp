// The control socket's reading and writing. Apart from the handshake
// because each instantiates a large part of Beast's WebSocket templates:
// in one file they took half a minute to compile after any change.
#include "control_socket.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

namespace console {

using boost::beast::error_code;

void ControlSocket::read() {
  ws_.async_read(buffer_,
                 [self = shared_from_this()](error_code error, std::size_t) {
                   if (error)
                     return self->ended();
                   self->parts_.table.touch(self->id_);
                   const std::string text =
                       boost::beast::buffers_to_string(self->buffer_.data());
                   self->buffer_.consume(self->buffer_.size());
                   self->onMessage(text);
                   self->read();
                 });
}

void ControlSocket::writeFront() {
  ws_.async_write(boost::asio::buffer(out_.front()),
                  [self = shared_from_this()](error_code error, std::size_t) {
                    self->wrote(!error);
                  });
}

} // namespace console
