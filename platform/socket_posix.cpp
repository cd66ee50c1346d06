// TCP's system calls on POSIX systems (BSD sockets), for socket.cpp.
#include "socket_backend.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <cerrno>
#include <cstring>

namespace platform::sockets {
namespace {

// Maps each backend call onto one or a few BSD socket calls, with handles that are plain
// descriptors widened to an integer, so narrowing them back loses nothing. Sockets from both open
// and accept pass through prepare, because the shared code counts on none of them blocking.
// Failures leave their code in errno, which the caller fetches through lastError before another
// call overwrites it, and classify sorts it; the connect and bind calls return the code directly.
// Several functions bear the names of system calls, so the leading :: is what reaches the system
// and not the function itself.
int fd(Handle handle) { return static_cast<int>(handle); }

// Close on exec, never blocking, and each small write sent at once.
void prepare(int socket) {
  // The flags are read first and added to, so that others already set survive.
  fcntl(socket, F_SETFD, fcntl(socket, F_GETFD) | FD_CLOEXEC);
  // Without this a send or receive could block past the limits that socket.cpp keeps with its own
  // waits.
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
  const int one = 1;
  // Otherwise the system may hold a small write back until earlier bytes are acknowledged.
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#ifdef SO_NOSIGPIPE // a dropped peer is an error, not a signal
  setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

#ifdef MSG_NOSIGNAL
// By default SIGPIPE would end the whole process when writing to a closed connection; with the
// flag, send fails with EPIPE, which classify gives as Dropped.
constexpr int kSendFlags = MSG_NOSIGNAL; // a dropped peer is an error
#else
constexpr int kSendFlags = 0; // SO_NOSIGPIPE does the same
#endif

} // namespace

bool start(std::string & /*error*/) { return true; }

Handle open(const addrinfo &address) {
  const int socket =
      ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (socket < 0)
    return kNone;
  prepare(socket);
  return socket;
}

void close(Handle socket) { ::close(fd(socket)); }

void limitSendBuffer(Handle socket) {
  const int least = 1; // raised to the system's least
  setsockopt(fd(socket), SOL_SOCKET, SO_SNDBUF, &least, sizeof least);
}

long unacknowledged(Handle socket) {
#ifdef SIOCOUTQ
  int bytes = 0;
  // On Linux this counts bytes not yet sent as well as those sent and awaiting acknowledgement.
  return ioctl(fd(socket), SIOCOUTQ, &bytes) == 0 ? bytes : -1;
#else
  (void)socket;
  return -1;
#endif
}

void discard(Handle socket) {
  // Linger on with zero seconds makes the close that follows send a reset and throw away unsent
  // data, so it must be set before closing.
  const linger reset{1, 0};
  setsockopt(fd(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(fd(socket));
}

int startConnect(Handle socket, const addrinfo &address) {
  return ::connect(fd(socket), address.ai_addr, address.ai_addrlen) == 0
             ? 0
             : errno;
}

int connectResult(Handle socket) {
  // Reading SO_ERROR also clears it, so the outcome can be fetched only once for each attempt.
  int failure = 0;
  socklen_t length = sizeof failure;
  if (getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &failure, &length) != 0)
    return errno;
  return failure;
}

int bindAndListen(Handle socket, const addrinfo &address,
                  sockaddr_storage &bound) {
  const int one = 1;
  // Must be set before bind. It lets the port be bound while old connections on it still sit in
  // TIME_WAIT.
  setsockopt(fd(socket), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t length = sizeof bound;
  // The steps stop at the first failure, so errno belongs to that one. getsockname comes last
  // because it reveals the port the system chose when 0 was asked for.
  if (::bind(fd(socket), address.ai_addr, address.ai_addrlen) != 0 ||
      ::listen(fd(socket), 1) != 0 ||
      getsockname(fd(socket), reinterpret_cast<sockaddr *>(&bound), &length) !=
          0)
    return errno;
  return 0;
}

Handle accept(Handle listener, sockaddr_storage &peer, socklen_t &length) {
  const int socket =
      ::accept(fd(listener), reinterpret_cast<sockaddr *>(&peer), &length);
  if (socket < 0)
    return kNone;
  // Needed again here: Linux does not pass the listener's non-blocking and close-on-exec flags on
  // to accepted sockets.
  prepare(socket);
  return socket;
}

int wait(Handle socket, bool write, int timeoutMs) {
  // poll reports errors and hang-ups without being asked, so a failed socket counts as ready and
  // the next call on it gives the reason.
  pollfd p{fd(socket), static_cast<short>(write ? POLLOUT : POLLIN), 0};
  return ::poll(&p, 1, timeoutMs);
}

long send(Handle socket, const std::uint8_t *bytes, std::size_t count) {
  return ::send(fd(socket), bytes, count, kSendFlags);
}

long receive(Handle socket, std::uint8_t *buffer, std::size_t size) {
  return ::recv(fd(socket), buffer, size, 0);
}

int lastError() { return errno; }

Failure classify(int code) {
  switch (code) {
  // Where both names share one value, a second case label would not compile, hence the guard
  // below. EINPROGRESS is a non-blocking connect's usual answer.
  case EAGAIN:
#if EWOULDBLOCK != EAGAIN
  case EWOULDBLOCK:
#endif
  case EINPROGRESS:
    return Failure::WouldBlock;
  case EINTR:
    return Failure::Interrupted;
  case ECONNREFUSED:
    return Failure::Refused;
  case ETIMEDOUT:
    return Failure::TimedOut;
  // A write to a closed connection, a reset and an aborted connection all mean the same to the
  // caller: the peer is gone.
  case EPIPE:
  case ECONNRESET:
  case ECONNABORTED:
  case ENOTCONN:
    return Failure::Dropped;
  case EADDRINUSE:
    return Failure::InUse;
  case EADDRNOTAVAIL:
    return Failure::NotAvailable;
  default:
    return Failure::Other;
  }
}

std::string reason(int code) { return std::strerror(code); }

std::string resolveReason(int status) {
  // Only EAI_SYSTEM leaves its cause in errno; the other codes have their own texts.
  return status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
}

} // namespace platform::sockets
