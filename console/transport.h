// A connection's byte stream: plain TCP, or TLS over it once the client's
// first byte showed a TLS handshake. Beast's HTTP and WebSocket code reads
// and writes through it alike; the deadlines stay the TCP stream's.
//
// Its reads and writes are one compiled path (transport.cpp, the only file
// that sees the TLS stream): each takes its buffers as Buffers and its
// handler as a Completion, whatever Beast passes, so that Beast's composed
// operations are instantiated once, over this one stream, rather than once
// for TCP and once more for TLS in every file that runs them.
#ifndef PTZCONSOLE_TRANSPORT_H
#define PTZCONSOLE_TRANSPORT_H

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace console {

// Any handler of a signature behind one type. Its memory is freed before it
// runs, as Asio frees its own operations', so that the handler may start
// the next operation at once.
template <class... Args> class Completion {
public:
  template <class Handler, class = std::enable_if_t<!std::is_same_v<
                               std::decay_t<Handler>, Completion>>>
  explicit Completion(Handler &&handler)
      : held_(std::make_unique<Held<std::decay_t<Handler>>>(
            std::forward<Handler>(handler))) {}

  void operator()(Args... args) { held_.release()->run(args...); }

private:
  struct Base {
    virtual ~Base() = default;
    virtual void run(Args... args) = 0;
  };
  template <class Handler> struct Held final : Base {
    explicit Held(Handler h) : handler(std::move(h)) {}
    void run(Args... args) override {
      Handler local(std::move(handler));
      delete this;
      local(args...);
    }
    Handler handler;
  };
  std::unique_ptr<Base> held_;
};

using IoDone = Completion<boost::system::error_code, std::size_t>;
using TeardownDone = Completion<boost::system::error_code>;

// The first buffers of a sequence, as many as one system call takes (what
// Asio itself gives a socket): a read or write of "some" may move fewer
// bytes than it was offered, and the caller goes on from there. Empty ones
// are left out.
template <class Buffer> class Buffers {
public:
  template <class Sequence> explicit Buffers(const Sequence &sequence) {
    // A pointer for a single buffer, an iterator for a sequence of them.
    using Iterator = decltype(boost::asio::buffer_sequence_begin(sequence));
    const Iterator last = boost::asio::buffer_sequence_end(sequence);
    for (Iterator it = boost::asio::buffer_sequence_begin(sequence);
         it != last && count_ < kMax; ++it) {
      const Buffer buffer(*it);
      if (buffer.size() > 0)
        items_[count_++] = buffer;
    }
  }
  const Buffer *begin() const { return items_.data(); }
  const Buffer *end() const { return items_.data() + count_; }

private:
  static constexpr std::size_t kMax = 64;
  std::array<Buffer, kMax> items_{};
  std::size_t count_ = 0;
};

using ReadBuffers = Buffers<boost::asio::mutable_buffer>;
using WriteBuffers = Buffers<boost::asio::const_buffer>;

class TransportLayer;

class Transport {
public:
  using executor_type = boost::beast::tcp_stream::executor_type;

  explicit Transport(boost::asio::ip::tcp::socket socket);
  Transport(Transport &&other) noexcept;
  Transport &operator=(Transport &&other) noexcept;
  Transport(const Transport &) = delete;
  Transport &operator=(const Transport &) = delete;
  ~Transport();

  executor_type get_executor();
  // Where the deadlines are set and the socket is.
  boost::beast::tcp_stream &tcp();
  bool secure() const;

#if PSP_WITH_TLS
  // The server's side of a TLS handshake whose first bytes were read
  // already; `done` learns how many of them it took.
  void handshake(boost::asio::ssl::context &context,
                 boost::asio::const_buffer received, IoDone done);
#endif

  template <class Sequence, class Handler>
  void async_read_some(const Sequence &buffers, Handler &&handler) {
    readSome(ReadBuffers(buffers), IoDone(std::forward<Handler>(handler)));
  }
  template <class Sequence, class Handler>
  void async_write_some(const Sequence &buffers, Handler &&handler) {
    writeSome(WriteBuffers(buffers), IoDone(std::forward<Handler>(handler)));
  }
  void readSome(const ReadBuffers &buffers, IoDone done);
  void writeSome(const WriteBuffers &buffers, IoDone done);

  // The end of a WebSocket's closing handshake, as each layer does it.
  void teardown(boost::beast::role_type role, TeardownDone done);
  void teardown(boost::beast::role_type role, boost::system::error_code &e);

  // At once, without a TLS close: the connection is given up.
  void close();

private:
  std::unique_ptr<TransportLayer> layer_;
};

// Found by Beast's WebSocket stream for the layer under it.
template <class Handler>
void async_teardown(boost::beast::role_type role, Transport &transport,
                    Handler &&handler) {
  transport.teardown(role, TeardownDone(std::forward<Handler>(handler)));
}
inline void teardown(boost::beast::role_type role, Transport &transport,
                     boost::system::error_code &error) {
  transport.teardown(role, error);
}
// ... and when its time runs out.
inline void beast_close_socket(Transport &transport) { transport.close(); }

} // namespace console

#endif
