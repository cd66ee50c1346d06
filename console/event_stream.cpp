// Writing the event stream to one page.
#include "event_stream.h"

#include "http_limits.h"
#include "response_headers.h"
#include "test_limits.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>
#include <utility>

namespace console {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using beast::error_code;

// Often enough for a page to notice a server gone, and for this side to
// notice a page gone, well within the keep-alive of proxies in between.
constexpr std::chrono::seconds kIdleComment{15};

std::string streamHead() {
  http::response<http::empty_body> head(http::status::ok, 11);
  addConsoleHeaders(head);
  head.set(http::field::content_type, "text/event-stream");
  // The stream ends when the connection does: no length, no chunks.
  head.keep_alive(false);
  std::ostringstream text;
  text << head.base();
  return text.str();
}

} // namespace

EventStream::EventStream(Transport stream, ServerParts &parts,
                         ConnectionTable::Id id, bool headOnly)
    : stream_(std::move(stream)), parts_(parts), id_(id), headOnly_(headOnly),
      idle_(stream_.get_executor()) {}

EventStream::~EventStream() { parts_.table.remove(id_); }

void EventStream::start(const std::vector<std::string> &greeting) {
  parts_.table.rebind(id_, [weak = weak_from_this()] {
    if (auto self = weak.lock())
      self->close();
  });
  stream_.tcp().expires_never();
  send(std::make_shared<const std::string>(streamHead()));
  if (headOnly_)
    return;
  for (const std::string &json : greeting)
    send(std::make_shared<const std::string>(Event(json).stream));
  parts_.hub.subscribe(shared_from_this());
  watchClient();
  idle();
}

void EventStream::deliver(const std::shared_ptr<const Event> &event) {
  // Shares the hub's text: aliasing keeps the event alive while queued.
  send(std::shared_ptr<const std::string>(event, &event->stream));
}

void EventStream::writeFront() {
  stream_.tcp().expires_after(
      common::shortenedForTests(limits::kWriteDeadline));
  boost::asio::async_write(
      stream_, boost::asio::buffer(out_.front()),
      [self = shared_from_this()](error_code error, std::size_t) {
        self->wrote(!error);
      });
}

void EventStream::drained() {
  if (headOnly_)
    close();
}

// The client sends nothing on a stream; its close ends it at once.
void EventStream::watchClient() {
  stream_.async_read_some(
      boost::asio::buffer(dropped_),
      [self = shared_from_this()](error_code error, std::size_t) {
        if (error)
          return self->close();
        self->watchClient();
      });
}

void EventStream::idle() {
  idle_.expires_after(kIdleComment);
  idle_.async_wait([weak = weak_from_this()](error_code error) {
    auto self = weak.lock();
    if (error || !self || self->closed_)
      return;
    static const auto comment =
        std::make_shared<const std::string>(": idle\n\n");
    if (self->out_.empty())
      self->send(comment);
    self->idle();
  });
}

void EventStream::close() {
  if (closed_)
    return;
  closed_ = true;
  idle_.cancel();
  stream_.close();
}

} // namespace console
