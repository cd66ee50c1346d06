// A connection's responses. Apart from the reading of requests because
// Beast's HTTP writer instantiates as much as its reader: in one file they
// took twenty seconds to compile after any change.
#include "connection.h"

#include "http_limits.h"
#include "response_headers.h"
#include "test_limits.h"

#include <boost/beast/http/write.hpp>

#include <utility>

namespace console {

namespace http = boost::beast::http;
using boost::beast::error_code;

void Connection::respond(HttpResponse response) {
  answered(response.status, response.credentialsRefused);
  auto &message = response_.emplace();
  message.version(11);
  message.result(response.status);
  addConsoleHeaders(message);
  message.set(http::field::content_type, response.contentType);
  for (const auto &[name, value] : response.headers)
    message.insert(name, value); // a challenge may come more than once
  message.body() = std::move(response.body);
  const bool keepAlive = keepAlive_ && !response.close;
  message.keep_alive(keepAlive);
  message.prepare_payload();
  if (headOnly_)
    message.body().clear(); // Content-Length stays the full body's
  stream_.tcp().expires_after(
      common::shortenedForTests(limits::kWriteDeadline));
  http::async_write(
      stream_, message,
      [self = shared_from_this(), keepAlive](error_code error, std::size_t) {
        self->onWritten(keepAlive, error);
      });
}

} // namespace console
