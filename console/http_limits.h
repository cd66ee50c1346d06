// The bounds every connection is held to, so that no client, however many
// connections it opens or however slowly it writes, can hold the server: a
// request comes whole within its deadlines and sizes or its connection is
// closed, and an idle connection gives its place to a new one. The time
// limits are set through common::shortenedForTests(), so that a test can
// wait for one to pass in a fraction of it.
#ifndef PTZCONSOLE_HTTP_LIMITS_H
#define PTZCONSOLE_HTTP_LIMITS_H

#include <chrono>
#include <cstddef>

namespace console::limits {

// From a new connection, or a request's first byte, to the end of its head.
constexpr std::chrono::seconds kHeadDeadline{5};
// From the end of the head to the end of the body.
constexpr std::chrono::seconds kBodyDeadline{5};
// Between the requests of a kept-alive connection.
constexpr std::chrono::seconds kIdleLimit{10};
// For a response, an event or a control message that the client does not
// take.
constexpr std::chrono::seconds kWriteDeadline{10};
// How long a refused connection's remaining bytes are read and dropped
// after the refusal, so that the client sees the answer rather than a reset.
constexpr std::chrono::seconds kLinger{1};

// The request line and every header together; the target alone; the number
// of header fields.
constexpr std::size_t kMaxHead = std::size_t{8} * 1024;
constexpr std::size_t kMaxTarget = std::size_t{2} * 1024;
constexpr std::size_t kMaxFields = 64;
// A body, or a control message: the API's are a few dozen bytes.
constexpr std::size_t kMaxBody = std::size_t{4} * 1024;
// Arrays and objects inside one another in a body.
constexpr int kMaxJsonDepth = 8;
// Bytes waiting for one event stream or control socket; a client that falls
// further behind is closed.
constexpr std::size_t kMaxBacklog = std::size_t{256} * 1024;

// The connections held open at most: the open-file limit less what the
// process needs for itself (the line, the listener, its own files), and no
// more than this.
constexpr std::size_t kMaxConnections = 4096;
constexpr std::size_t kReservedFiles = 64;

} // namespace console::limits

#endif
