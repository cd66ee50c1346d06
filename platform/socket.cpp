// TCP on top of a backend's few calls (socket_backend.h): names resolved,
// every socket non-blocking and every wait bounded, so that connecting,
// writing and reading all end within their limits; errors in words.
#include "socket.h"

#include "host_port.h"
#include "socket_backend.h"

#include <algorithm>
#include <chrono>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using sockets::Failure;

// Turns host names into sockets and moves bytes over them against a deadline. TcpStream::connect
// and TcpListener::listen both resolve a name into a list of addresses and try them in order until
// one works; a socket becomes the object's handle_ only on success and is closed on the spot
// otherwise. Connecting and writing share waitUntil, which resumes after signals, while read and
// accept wait once and return 0 on a signal, so that their caller can react. Error codes are
// fetched with sockets::lastError right after the failing call and sorted by sockets::classify,
// which decides between retrying, returning quietly and reporting.
constexpr const char *kDropped = "the connection was dropped";

// Milliseconds left until deadline; -1 (no limit) when unlimited.
int msLeft(Clock::time_point deadline, bool unlimited) {
  if (unlimited)
    return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - Clock::now())
                        .count();
  // A deadline already past gives 0, a mere look at the socket; a negative number would reach the
  // backend as "no limit". Fractions are cut off, so 0.6 ms left counts as 0.
  return left > 0 ? static_cast<int>(left) : 0;
}

Clock::time_point deadlineAfter(int timeoutMs) {
  // A negative timeout counts as 0 here. Callers that mean "no limit" by it must also pass
  // unlimited to waitUntil, as writeAll does, and the deadline is then not consulted.
  return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

// Waits until ready or the deadline, going on after signals: >0 ready, 0
// the time ran out, <0 failed (sockets::lastError).
int waitUntil(sockets::Handle socket, bool write, Clock::time_point deadline,
              bool unlimited) {
  for (;;) {
    // The time left is worked out anew each round, so repeated signals cannot stretch the wait:
    // with a 3000 ms limit and a signal after 1000 ms, the next round waits about 2000 ms.
    const int ready = sockets::wait(socket, write, msLeft(deadline, unlimited));
    if (ready > 0 || (ready < 0 && sockets::classify(sockets::lastError()) !=
                                       Failure::Interrupted))
      return ready;
    // A wait that came back slightly early goes round again for the remainder.
    if (ready == 0 && msLeft(deadline, unlimited) == 0)
      return 0;
  }
}

// Owns the list that getaddrinfo allocates, so that every return path frees it once. Copying is
// barred because two owners would free the same list twice.
struct Addresses {
  addrinfo *list = nullptr;
  Addresses() = default;
  Addresses(const Addresses &) = delete;
  Addresses &operator=(const Addresses &) = delete;
  ~Addresses() {
    // The list stays null when resolve fails before filling it, and freeaddrinfo need not accept
    // null.
    if (list != nullptr)
      freeaddrinfo(list);
  }
};

bool resolve(const std::string &host, int port, bool passive, Addresses &out,
             std::string &error) {
  // This has to come before getaddrinfo, which on Windows fails until Winsock is started.
  if (!sockets::start(error))
    return false;
  addrinfo hints{};
  // Either family will do: IPv4 and IPv6 addresses arrive in one list, in the order the system
  // prefers.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is always passed as digits, so no lookup of service names is needed.
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(),
                                 &hints, &out.list);
  if (status == 0)
    return true;
  if (status == EAI_NONAME || status == EAI_FAIL || status == EAI_NODATA)
    error = host + " does not resolve";
  else if (status == EAI_AGAIN)
    error = host + " does not resolve (the name service did not answer)";
  else
    error = "cannot resolve " + host + ": " + sockets::resolveReason(status);
  return false;
}

// One address: 1 connected, 0 no answer by the deadline, -1 failed (code).
int connectOne(sockets::Handle socket, const addrinfo &address,
               Clock::time_point deadline, int &code) {
  // On a non-blocking socket this normally reports a connection under way, which classify gives as
  // WouldBlock. An interrupted connect also goes on in the background, so both are waited for and
  // not started again.
  code = sockets::startConnect(socket, address);
  if (code == 0)
    return 1;
  const Failure failure = sockets::classify(code);
  if (failure != Failure::WouldBlock && failure != Failure::Interrupted)
    return -1;
  const int ready = waitUntil(socket, true, deadline, false);
  if (ready <= 0) {
    // Code is 0 when the time ran out, since no system error exists then; the caller must go by
    // the result and not by the code.
    code = ready < 0 ? sockets::lastError() : 0;
    return ready;
  }
  // Writable only means that the attempt has ended, well or badly; the socket's own error tells
  // which.
  code = sockets::connectResult(socket);
  return code == 0 ? 1 : -1;
}

// Words for a real error code only. The system's own connection timeout reads the same as the
// deadline kept here.
std::string connectFailure(int code, const std::string &where, int timeoutMs) {
  switch (sockets::classify(code)) {
  case Failure::Refused:
    return "connection refused";
  case Failure::TimedOut:
    return "no answer from " + where + " within " + describeWait(timeoutMs);
  default:
    return "cannot connect to " + where + ": " + sockets::reason(code);
  }
}

int portOf(const sockaddr_storage &address) {
  const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
  const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
  // The family decides which layout is read. The port is stored in network byte order: 4001 is the
  // bytes 0F A1, which a little-endian machine would read as 41231 without ntohs.
  return ntohs(address.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
}

std::string numericName(const sockaddr_storage &address, socklen_t length) {
  char host[NI_MAXHOST] = "";
  // The numeric form avoids a reverse name lookup, which could hold up accept for a long time.
  if (getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host,
                  sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
    return "an unknown peer";
  return common::joinHostPort(host, portOf(address));
}

} // namespace

// Whole seconds only are given in seconds: 3000 gives "3 s", 1500 gives "1500 ms" and 0 gives "0
// s".
std::string describeWait(int ms) {
  if (ms % 1000 == 0)
    return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

TcpStream::~TcpStream() { close(); }

bool TcpStream::connect(const std::string &host, int port, int timeoutMs,
                        std::string &error) {
  // The previous connection is given up even if the new one then fails.
  close();
  const std::string where = common::joinHostPort(host, port);
  Addresses addresses;
  if (!resolve(host, port, false, addresses, error))
    return false;
  // One deadline serves the whole list, so a host with several addresses does not multiply the
  // wait.
  const Clock::time_point deadline = deadlineAfter(timeoutMs);
  for (const addrinfo *a = addresses.list; a != nullptr; a = a->ai_next) {
    const sockets::Handle socket = sockets::open(*a);
    if (socket == sockets::kNone) {
      error = connectFailure(sockets::lastError(), where, timeoutMs);
      // A family this machine lacks must not end the search. Each failure overwrites error, so the
      // caller sees the one from the last address tried.
      continue;
    }
    int code = 0;
    const int result = connectOne(socket, *a, deadline, code);
    if (result == 1) {
      handle_ = socket;
      peer_ = where;
      return true;
    }
    error = result == 0 ? "no answer from " + where + " within " +
                              describeWait(timeoutMs)
                        : connectFailure(code, where, timeoutMs);
    sockets::close(socket);
    if (result == 0)
      break; // the time is up for the other addresses too
  }
  return false;
}

// False may come after part of the bytes has gone out, and the count is not reported; sending the
// same buffer again on this connection could repeat bytes.
bool TcpStream::writeAll(const std::uint8_t *bytes, std::size_t count,
                         int timeoutMs, std::string &error) const {
  if (!isOpen()) {
    error = "the connection is closed";
    return false;
  }
  const Clock::time_point deadline = deadlineAfter(timeoutMs);
  std::size_t done = 0;
  while (done < count) {
    // Sending comes before waiting, so even a timeout of 0 passes on what fits. If 6 of 10 bytes
    // are taken, done is 6 and the next round offers the other 4.
    const long n = sockets::send(handle_, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int code = sockets::lastError();
    const Failure failure = sockets::classify(code);
    if (failure == Failure::Interrupted)
      continue;
    if (failure == Failure::WouldBlock) {
      const int ready = waitUntil(handle_, true, deadline, timeoutMs < 0);
      if (ready > 0)
        continue;
      // The wait failed after the send did, so its error is fetched afresh; code still holds the
      // send's "would block".
      error =
          ready == 0
              ? "the connection took no bytes for " + describeWait(timeoutMs)
              : "write failed: " + sockets::reason(sockets::lastError());
      return false;
    }
    error = failure == Failure::Dropped
                ? kDropped
                : "write failed: " + sockets::reason(code);
    return false;
  }
  return true;
}

// The size must be above 0: receiving into an empty buffer also yields 0, which is taken below as
// the peer closing.
long TcpStream::read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
                     std::string &error) const {
  if (!isOpen()) {
    error = "the connection is closed";
    return -1;
  }
  const int ready = sockets::wait(handle_, false, timeoutMs);
  int code = ready < 0 ? sockets::lastError() : 0;
  if (ready > 0) {
    const long n = sockets::receive(handle_, buffer, size);
    if (n > 0)
      return n;
    if (n == 0) {
      error = kDropped;
      return -1;
    }
    code = sockets::lastError();
  }
  // Readiness can be gone by the time of the receive, so "would block" counts as no bytes yet and
  // not as a failure.
  const Failure failure = sockets::classify(code);
  if (ready == 0 || failure == Failure::Interrupted ||
      failure == Failure::WouldBlock)
    return 0;
  error = failure == Failure::Dropped ? kDropped
                                      : "read failed: " + sockets::reason(code);
  return -1;
}

void TcpStream::limitSendBuffer() const {
  if (isOpen())
    sockets::limitSendBuffer(handle_);
}

long TcpStream::unacknowledged() const {
  return isOpen() ? sockets::unacknowledged(handle_) : -1;
}

// May be called repeatedly, since kClosed marks that nothing is held. peer_ stays, so peer() still
// names the last connection.
void TcpStream::close() {
  if (isOpen())
    sockets::close(handle_);
  handle_ = kClosed;
}

void TcpStream::discard() {
  if (isOpen())
    sockets::discard(handle_);
  handle_ = kClosed;
}

TcpListener::~TcpListener() { close(); }

bool TcpListener::listen(const std::string &host, int port,
                         std::string &error) {
  close();
  Addresses addresses;
  if (!resolve(host, port, true, addresses, error))
    return false;
  const std::string where = common::joinHostPort(host, port);
  // The first address that can be bound wins, so a name with both an IPv4 and an IPv6 address is
  // served on just one of them.
  for (const addrinfo *a = addresses.list; a != nullptr; a = a->ai_next) {
    const sockets::Handle socket = sockets::open(*a);
    if (socket == sockets::kNone)
      continue;
    sockaddr_storage bound{};
    const int code = sockets::bindAndListen(socket, *a, bound);
    if (code == 0) {
      handle_ = socket;
      // Read back from the bound socket and not copied from the argument, which may be 0.
      port_ = portOf(bound);
      return true;
    }
    sockets::close(socket);
    const Failure failure = sockets::classify(code);
    error = failure == Failure::InUse ? where + " is in use"
            : failure == Failure::NotAvailable
                ? host + " is not an address of this machine"
                : "cannot listen on " + where + ": " + sockets::reason(code);
  }
  return false;
}

int TcpListener::accept(TcpStream &stream, int timeoutMs,
                        std::string &error) const {
  if (!isOpen()) {
    error = "the listener is closed";
    return -1;
  }
  const int ready = sockets::wait(handle_, false, timeoutMs);
  sockaddr_storage peer{};
  // In and out: the room available on entry, the address's real size afterwards, which numericName
  // needs.
  socklen_t length = sizeof peer;
  const sockets::Handle socket =
      ready > 0 ? sockets::accept(handle_, peer, length) : sockets::kNone;
  if (socket == sockets::kNone) {
    // After a timeout no call failed, so lastError would return some older, unrelated code.
    const int code = ready == 0 ? 0 : sockets::lastError();
    const Failure failure = sockets::classify(code);
    // A peer that gave up between the wait and the accept is no failure.
    if (ready == 0 || failure == Failure::Interrupted ||
        failure == Failure::WouldBlock || failure == Failure::Dropped)
      return 0;
    error = "cannot accept a connection: " + sockets::reason(code);
    return -1;
  }
  // What stream held is closed only once a new connection is in hand, so a timeout or an error
  // leaves it untouched. It must precede the assignment, or the old socket would leak.
  stream.close();
  stream.handle_ = socket;
  stream.peer_ = numericName(peer, length);
  return 1;
}

void TcpListener::close() {
  if (isOpen())
    sockets::close(handle_);
  handle_ = TcpStream::kClosed;
  port_ = 0;
}

} // namespace platform
