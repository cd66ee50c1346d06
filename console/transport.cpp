// The Transport, which reads and writes through whichever layer it has:
// the plain TCP stream here, or TLS (transport_tls.cpp) after a handshake.
#include "transport_layer.h"

#include <utility>

namespace console {

// Each connection starts on a plain TCP layer, and later calls are forwarded to whichever layer is
// held. A handshake swaps that layer for a TLS one around the same TCP stream, so callers keep
// using one object. Moving a Transport takes its layer away; after that only close(), assignment
// and destruction are valid.
Transport::Transport(boost::asio::ip::tcp::socket socket)
    : layer_(std::make_unique<StreamLayer<boost::beast::tcp_stream>>(
          boost::beast::tcp_stream(std::move(socket)))) {}
Transport::Transport(Transport &&other) noexcept = default;
Transport &Transport::operator=(Transport &&other) noexcept = default;
Transport::~Transport() = default;

Transport::executor_type Transport::get_executor() {
  return tcp().get_executor();
}
boost::beast::tcp_stream &Transport::tcp() { return layer_->tcp(); }
bool Transport::secure() const { return layer_->secure(); }

#if PSP_WITH_TLS
void Transport::handshake(boost::asio::ssl::context &context,
                          boost::asio::const_buffer received, IoDone done) {
  // The stream is moved out before the assignment destroys the old layer, so the connection itself
  // survives the swap.
  layer_ =
      tlsLayer(std::move(layer_->tcp()), context, received, std::move(done));
}
#endif

void Transport::readSome(const ReadBuffers &buffers, IoDone done) {
  layer_->readSome(buffers, std::move(done));
}
void Transport::writeSome(const WriteBuffers &buffers, IoDone done) {
  layer_->writeSome(buffers, std::move(done));
}
void Transport::teardown(boost::beast::role_type role, TeardownDone done) {
  layer_->teardown(role, std::move(done));
}
void Transport::teardown(boost::beast::role_type role,
                         boost::system::error_code &e) {
  layer_->teardown(role, e);
}

void Transport::close() {
  if (!layer_)
    return; // handed over to the connection's next owner
  boost::system::error_code ignored;
  // Works on the TCP socket directly, below any TLS layer. Errors are ignored because the peer may
  // already be gone.
  tcp().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
  tcp().close();
}

} // namespace console
