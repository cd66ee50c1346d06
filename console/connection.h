// One HTTP connection: requests read whole within their deadlines and
// sizes, one at a time, each answered before the next is read, so that
// pipelined requests are answered in order. A request that is refused, or
// that breaks a limit, is answered and its connection closed: what it left
// unread is never taken for another request. An event stream or a control
// socket takes the connection over. On a port that speaks TLS, the first
// byte tells a TLS handshake (0x16) from plain HTTP, which is refused.
#ifndef PTZCONSOLE_CONNECTION_H
#define PTZCONSOLE_CONNECTION_H

#include "routes.h"
#include "server_parts.h"
#include "transport.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <array>
#include <memory>
#include <optional>

namespace console {

class Connection : public std::enable_shared_from_this<Connection> {
public:
  Connection(boost::asio::ip::tcp::socket socket, ServerParts &parts);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  void start(ConnectionTable::Id id);
  void close();

private:
  using Parser =
      boost::beast::http::request_parser<boost::beast::http::string_body>;

  void awaitRequest(bool first);
  void received(bool first);
  void handshake();
  void readHead();
  void onHead(boost::beast::error_code error);
  bool withinLimits();
  void readBody();
  void onBody(boost::beast::error_code error);
  void dispatch();
  void respond(HttpResponse response);
  void answered(unsigned status, bool credentialsRefused = false);
  void onWritten(bool keepAlive, boost::beast::error_code error);
  void refuse(unsigned status, const std::string &reason);
  void failed(boost::beast::error_code error);
  void linger(std::size_t dropped);
  void toEvents();
  void toSocket();

  Transport stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::optional<boost::beast::http::response<boost::beast::http::string_body>>
      response_;
  ServerParts &parts_;
  ConnectionTable::Id id_ = 0;
  HttpRequest request_;
  Routes::Verdict verdict_;
  bool keepAlive_ = false;
  bool headOnly_ = false;   // a HEAD request: the response has no body
  bool plainOnTls_ = false; // plain HTTP on a port that speaks TLS
  std::array<char, 1024> dropped_{};
};

} // namespace console

#endif
