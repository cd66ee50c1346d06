// The control socket's handshake and the options it runs by: a file of
// its own, as each of the socket's operations instantiates a large part of
// Beast's WebSocket templates.
#include "control_socket.h"

#include "access.h"
#include "http_limits.h"
#include "response_headers.h"
#include "test_limits.h"

#include <boost/beast/websocket.hpp>

namespace console {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A page that goes silent this long is gone, and so is its motion: the
// page pings every half second, and a client that does not is sent a
// WebSocket ping after half this long without a message, its pong due by
// the end. Within the 1.5 s in which the page, too, gives the server up.
constexpr std::chrono::milliseconds kSocketIdle{1500};

} // namespace

void ControlSocket::start(
    const beast::http::request<beast::http::string_body> &upgrade) {
  parts_.table.rebind(id_, [weak = weak_from_this()] {
    if (auto self = weak.lock())
      self->close();
  });
  // The socket's timeouts replace the stream's.
  ws_.next_layer().tcp().expires_never();
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = common::shortenedForTests(limits::kHeadDeadline);
  timeout.idle_timeout = common::shortenedForTests(kSocketIdle);
  timeout.keep_alive_pings = true;
  ws_.set_option(timeout);
  // The page names the console's protocol (beside its token), and a
  // browser takes only an answer that names it back.
  const bool named =
      offersSocketProtocol(upgrade[beast::http::field::sec_websocket_protocol]);
  ws_.set_option(websocket::stream_base::decorator(
      [named](websocket::response_type &response) {
        addConsoleHeaders(response);
        if (named)
          response.set(beast::http::field::sec_websocket_protocol,
                       kSocketProtocol);
      }));
  ws_.read_message_max(limits::kMaxBody);
  // A pong counts as activity: a page that answers is not idle. A page
  // that says it goes has its motion stopped at once, not after the
  // closing handshake, which a browser may take its time over.
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    parts_.table.touch(id_);
    if (kind == websocket::frame_type::close)
      letGo();
  });
  ws_.async_accept(upgrade,
                   [self = shared_from_this()](beast::error_code error) {
                     if (error)
                       return self->ended();
                     self->opened();
                   });
}

} // namespace console
