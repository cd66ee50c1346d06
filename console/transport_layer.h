// The layers a Transport reads and writes through: the TCP stream, or TLS
// over it. Each is instantiated in a file of its own (transport.cpp,
// transport_tls.cpp), since each compiles a stream's operations.
#ifndef PTZCONSOLE_TRANSPORT_LAYER_H
#define PTZCONSOLE_TRANSPORT_LAYER_H

#include "transport.h"

#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <memory>
#include <type_traits>
#include <utility>

namespace console {

class TransportLayer {
public:
  virtual ~TransportLayer() = default;
  virtual boost::beast::tcp_stream &tcp() = 0;
  virtual bool secure() const = 0;
  virtual void readSome(const ReadBuffers &buffers, IoDone done) = 0;
  virtual void writeSome(const WriteBuffers &buffers, IoDone done) = 0;
  virtual void teardown(boost::beast::role_type role, TeardownDone done) = 0;
  virtual void teardown(boost::beast::role_type role,
                        boost::system::error_code &error) = 0;
};

// A layer over one kind of stream: the TCP stream itself, or one over it.
template <class Stream> class StreamLayer final : public TransportLayer {
public:
  explicit StreamLayer(Stream s) : stream(std::move(s)) {}

  boost::beast::tcp_stream &tcp() override {
    return boost::beast::get_lowest_layer(stream);
  }
  bool secure() const override {
    return !std::is_same_v<Stream, boost::beast::tcp_stream>;
  }
  void readSome(const ReadBuffers &buffers, IoDone done) override {
    stream.async_read_some(buffers, std::move(done));
  }
  void writeSome(const WriteBuffers &buffers, IoDone done) override {
    stream.async_write_some(buffers, std::move(done));
  }
  void teardown(boost::beast::role_type role, TeardownDone done) override {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream, std::move(done));
  }
  void teardown(boost::beast::role_type role,
                boost::system::error_code &error) override {
    using boost::beast::websocket::teardown;
    teardown(role, stream, error);
  }

  Stream stream;
};

#if PSP_WITH_TLS
// TLS over `plain`, its handshake started with the bytes already received.
std::unique_ptr<TransportLayer> tlsLayer(boost::beast::tcp_stream &&plain,
                                         boost::asio::ssl::context &context,
                                         boost::asio::const_buffer received,
                                         IoDone done);
#endif

} // namespace console

#endif
