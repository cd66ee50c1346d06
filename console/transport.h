// A connection's byte stream: plain TCP, or TLS over it once the client's
// first byte showed a TLS handshake. Beast's HTTP and WebSocket code reads
// and writes through it alike; the deadlines stay the TCP stream's.
#ifndef PTZCONSOLE_TRANSPORT_H
#define PTZCONSOLE_TRANSPORT_H

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#if PSP_WITH_TLS
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif
#include <boost/beast/websocket/teardown.hpp>

#include <optional>
#include <utility>

namespace console {

class Transport {
public:
  using executor_type = boost::beast::tcp_stream::executor_type;

  explicit Transport(boost::asio::ip::tcp::socket socket)
      : plain_(std::move(socket)) {}

  executor_type get_executor() { return tcp().get_executor(); }
  // Where the deadlines are set and the socket is.
  boost::beast::tcp_stream &tcp() {
#if PSP_WITH_TLS
    if (tls_)
      return tls_->next_layer();
#endif
    return *plain_;
  }
  bool secure() const {
#if PSP_WITH_TLS
    return tls_.has_value();
#else
    return false;
#endif
  }

#if PSP_WITH_TLS
  // The server's side of a TLS handshake whose first bytes were read
  // already; the handler learns how many of them it took.
  template <class Buffers, class Handler>
  void handshake(boost::asio::ssl::context &context, const Buffers &received,
                 Handler &&handler) {
    tls_.emplace(std::move(*plain_), context);
    plain_.reset();
    tls_->async_handshake(boost::asio::ssl::stream_base::server, received,
                          std::forward<Handler>(handler));
  }
#endif

  template <class Buffers, class Handler>
  void async_read_some(const Buffers &buffers, Handler &&handler) {
#if PSP_WITH_TLS
    if (tls_)
      return tls_->async_read_some(buffers, std::forward<Handler>(handler));
#endif
    plain_->async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers &buffers, Handler &&handler) {
#if PSP_WITH_TLS
    if (tls_)
      return tls_->async_write_some(buffers, std::forward<Handler>(handler));
#endif
    plain_->async_write_some(buffers, std::forward<Handler>(handler));
  }

  // The end of a WebSocket's closing handshake, as each layer does it.
  template <class Handler>
  void teardown(boost::beast::role_type role, Handler &&handler) {
    using boost::beast::websocket::async_teardown;
#if PSP_WITH_TLS
    if (tls_)
      return async_teardown(role, *tls_, std::forward<Handler>(handler));
#endif
    async_teardown(role, *plain_, std::forward<Handler>(handler));
  }
  void teardown(boost::beast::role_type role, boost::system::error_code &e) {
    using boost::beast::websocket::teardown;
#if PSP_WITH_TLS
    if (tls_)
      return teardown(role, *tls_, e);
#endif
    teardown(role, *plain_, e);
  }

  // At once, without a TLS close: the connection is given up.
  void close() {
    boost::system::error_code ignored;
    tcp().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both,
                            ignored);
    tcp().close();
  }

private:
  std::optional<boost::beast::tcp_stream> plain_;
#if PSP_WITH_TLS
  std::optional<boost::beast::ssl_stream<boost::beast::tcp_stream>> tls_;
#endif
};

// Found by Beast's WebSocket stream for the layer under it.
template <class Handler>
void async_teardown(boost::beast::role_type role, Transport &transport,
                    Handler &&handler) {
  transport.teardown(role, std::forward<Handler>(handler));
}
inline void teardown(boost::beast::role_type role, Transport &transport,
                     boost::system::error_code &error) {
  transport.teardown(role, error);
}
// ... and when its time runs out.
inline void beast_close_socket(Transport &transport) { transport.close(); }

} // namespace console

#endif
