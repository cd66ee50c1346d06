// An HTTP connection's requests: deadlines, limits, refusals, keep-alive.
#include "connection.h"

#include "connection_start.h"
#include "control_socket.h"
#include "event_stream.h"
#include "http_limits.h"
#include "response_headers.h"
#include "test_limits.h"
#if PSP_WITH_TLS
#include "tls.h"
#endif

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <iterator>
#include <limits>
#include <utility>

namespace console {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using beast::error_code;

// Read of a new request's first bytes; the head's own read takes more.
constexpr std::size_t kFirstRead = 1024;
// What a refused connection's remaining bytes may amount to before it is
// simply closed.
constexpr std::size_t kMaxDropped = std::size_t{64} * 1024;
// Everything a connection buffers: a head, a body and what follows them.
constexpr std::size_t kMaxBuffered = std::size_t{16} * 1024;
// The first byte of every TLS connection: a handshake record.
constexpr unsigned char kTlsHandshake = 0x16;

HttpRequest headOf(const http::request_header<> &header) {
  HttpRequest request;
  request.method = std::string(header.method_string());
  request.target = std::string(header.target());
  for (const auto &field : header)
    request.headers.emplace_back(std::string(field.name_string()),
                                 std::string(field.value()));
  return request;
}

} // namespace

void addConsoleHeaders(http::fields &fields) {
  fields.set(http::field::cache_control, "no-store");
  fields.set("X-Content-Type-Options", "nosniff");
  fields.set("Content-Security-Policy",
             "default-src 'self'; frame-ancestors 'none'");
  // An old bookmark's ?token= would otherwise go on in the page's own
  // requests' Referer until the page drops it from the address.
  fields.set("Referrer-Policy", "no-referrer");
}

void startConnection(boost::asio::ip::tcp::socket socket, ServerParts &parts) {
  auto connection = std::make_shared<Connection>(std::move(socket), parts);
  const ConnectionTable::Id id =
      parts.table.add([weak = std::weak_ptr<Connection>(connection)] {
        if (auto c = weak.lock())
          c->close();
      });
  connection->start(id);
}

Connection::Connection(boost::asio::ip::tcp::socket socket, ServerParts &parts)
    : stream_(std::move(socket)), buffer_(kMaxBuffered), parts_(parts) {}

Connection::~Connection() {
  if (id_ != 0)
    parts_.table.remove(id_);
}

void Connection::start(ConnectionTable::Id id) {
  id_ = id;
  awaitRequest(true);
}

void Connection::close() { stream_.close(); }

// A new connection has the head's deadline for its first byte; a kept-alive
// one the idle limit. The head's deadline then runs from the first byte.
void Connection::awaitRequest(bool first) {
  if (buffer_.size() > 0)
    return readHead(); // pipelined
  stream_.tcp().expires_after(common::shortenedForTests(
      first ? limits::kHeadDeadline : limits::kIdleLimit));
  stream_.async_read_some(
      buffer_.prepare(kFirstRead),
      [self = shared_from_this(), first](error_code error, std::size_t size) {
        if (error)
          return self->close();
        self->buffer_.commit(size);
        self->parts_.table.touch(self->id_);
        self->received(first);
      });
}

// A TLS port's connection is TLS from its first byte, or refused.
void Connection::received(bool first) {
  if (!first || parts_.tls == nullptr || stream_.secure())
    return readHead();
  const auto *bytes = static_cast<const unsigned char *>(buffer_.data().data());
  if (bytes[0] == kTlsHandshake)
    return handshake();
  plainOnTls_ = true;
  readHead();
}

void Connection::handshake() {
#if PSP_WITH_TLS
  stream_.tcp().expires_after(common::shortenedForTests(limits::kHeadDeadline));
  stream_.handshake(
      parts_.tls->context(), buffer_.data(),
      IoDone([self = shared_from_this()](error_code error, std::size_t used) {
        if (error)
          return self->close();
        self->buffer_.consume(used);
        self->awaitRequest(true);
      }));
#endif
}

void Connection::readHead() {
  // A head refused before it is read whole is counted and said as none.
  request_ = HttpRequest{};
  error_code unknown;
  const auto peer = stream_.tcp().socket().remote_endpoint(unknown);
  if (!unknown)
    request_.client = peer.address().to_string();
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(limits::kMaxHead));
  // The head is screened before its body's size is: a refusal says why.
  // (Beast compares a declared length with boost::none as if with 0.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.tcp().expires_after(common::shortenedForTests(limits::kHeadDeadline));
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](error_code error, std::size_t) {
        self->onHead(error);
      });
}

// Errors of the request itself are answered; a timeout, a reset or the
// client's own close end the connection silently.
void Connection::failed(error_code error) {
  if (error == http::error::header_limit ||
      error == http::error::buffer_overflow)
    return refuse(431, "the request head is too large");
  if (error == http::error::body_limit)
    return refuse(413, "the body is too large");
  if (error.category() ==
          http::make_error_code(http::error::bad_method).category() &&
      error != http::error::end_of_stream &&
      error != http::error::partial_message)
    return refuse(400, "bad request: " + error.message());
  close();
}

bool Connection::withinLimits() {
  const http::request_header<> &header = parser_->get();
  if (header.target().size() > limits::kMaxTarget) {
    refuse(414, "the request target is too long");
    return false;
  }
  if (static_cast<std::size_t>(std::distance(header.begin(), header.end())) >
      limits::kMaxFields) {
    refuse(431, "too many header fields");
    return false;
  }
  return true;
}

void Connection::onHead(error_code error) {
  if (error)
    return failed(error);
  parts_.table.touch(id_);
  if (!withinLimits())
    return;
  const http::request_header<> &header = parser_->get();
  request_ = headOf(header);
  error_code unknown;
  const auto peer = stream_.tcp().socket().remote_endpoint(unknown);
  if (!unknown)
    request_.client = peer.address().to_string();
  const auto local = stream_.tcp().socket().local_endpoint(unknown);
  if (!unknown)
    request_.port = local.port();
  request_.local = local.address().to_string();
  request_.secure = stream_.secure();
  keepAlive_ = parser_->keep_alive();
  headOnly_ = header.method() == http::verb::head;
  if (plainOnTls_)
    return respond({400,
                    "text/plain; charset=utf-8",
                    "This port speaks HTTPS only: open the same address "
                    "with https:// in place of http://.\n",
                    {},
                    true});
  verdict_ =
      parts_.routes.screen(request_, beast::websocket::is_upgrade(header));
  switch (verdict_.kind) {
  case Routes::Kind::Refused:
    return respond(verdict_.refusal);
  case Routes::Kind::Events:
    return toEvents();
  case Routes::Kind::Socket:
    return toSocket();
  case Routes::Kind::Mounted:
  case Routes::Kind::Request:
    break;
  }
  const boost::optional<std::uint64_t> length = parser_->content_length();
  if (length && *length > verdict_.maxBody)
    return refuse(413, "the body is too large");
  parser_->body_limit(verdict_.maxBody);
  readBody();
}

void Connection::readBody() {
  if (parser_->is_done())
    return dispatch();
  stream_.tcp().expires_after(common::shortenedForTests(limits::kBodyDeadline));
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](error_code error, std::size_t) {
                     self->onBody(error);
                   });
}

void Connection::onBody(error_code error) {
  if (error)
    return failed(error);
  parts_.table.touch(id_);
  dispatch();
}

// The answer may wait for the line; nothing is read meanwhile, so a
// pipelined request behind it waits its turn.
void Connection::dispatch() {
  request_.body = std::move(parser_->get().body());
  stream_.tcp().expires_never();
  parts_.routes.handle(request_, verdict_,
                       [self = shared_from_this()](HttpResponse response) {
                         self->respond(std::move(response));
                       });
}

void Connection::answered(unsigned status, bool credentialsRefused) {
  countAnswer(parts_, request_, parts_.routes.routeOf(request_, verdict_),
              status, credentialsRefused);
}

void Connection::onWritten(bool keepAlive, error_code error) {
  response_.reset();
  if (error)
    return close();
  if (!keepAlive)
    return linger(0);
  awaitRequest(false);
}

void Connection::refuse(unsigned status, const std::string &reason) {
  respond(refusal(status, reason));
}

// After the last response: no more is sent, and what the client still
// sends is read and dropped for a moment, so that it reads the response
// instead of a reset; then the connection closes.
void Connection::linger(std::size_t dropped) {
  if (dropped == 0) {
    error_code ignored;
    stream_.tcp().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send,
                                    ignored);
    stream_.tcp().expires_after(common::shortenedForTests(limits::kLinger));
  }
  if (dropped > kMaxDropped)
    return close();
  stream_.async_read_some(
      boost::asio::buffer(dropped_),
      [self = shared_from_this(), dropped](error_code error, std::size_t size) {
        if (error)
          return self->close();
        self->linger(dropped + size);
      });
}

void Connection::toEvents() {
  answered(200);
  auto events = std::make_shared<EventStream>(std::move(stream_), parts_,
                                              std::exchange(id_, 0), headOnly_);
  events->start(greeting(parts_));
}

void Connection::toSocket() {
  answered(101);
  auto socket = std::make_shared<ControlSocket>(
      std::move(stream_), parts_, std::exchange(id_, 0), request_.client);
  socket->start(parser_->release());
}

} // namespace console
