// The connection's TLS layer: OpenSSL's stream over the TCP one.
#include "transport_layer.h"

#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <utility>

namespace console {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

std::unique_ptr<TransportLayer> tlsLayer(boost::beast::tcp_stream &&plain,
                                         boost::asio::ssl::context &context,
                                         boost::asio::const_buffer received,
                                         IoDone done) {
  auto layer = std::make_unique<StreamLayer<TlsStream>>(
      TlsStream(std::move(plain), context));
  // Started only once the stream sits in its heap-allocated layer: the pending handshake refers to
  // that stream, and returning the pointer does not move it. The caller must keep the layer and
  // the bytes behind `received` alive until `done` runs.
  layer->stream.async_handshake(boost::asio::ssl::stream_base::server, received,
                                std::move(done));
  return layer;
}

} // namespace console
