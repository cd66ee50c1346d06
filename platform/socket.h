// TCP for a line behind a network device server, and a listener for the
// programs that play the far end: HOST:PORT by name, IPv4 or IPv6, every
// wait bounded, errors in words. The platform part is a backend of a few
// calls (socket_backend.h: BSD sockets / Winsock) under socket.cpp.
#ifndef PSP_PLATFORM_SOCKET_H
#define PSP_PLATFORM_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A wait as messages give it: "3 s", or "250 ms" for a part of a second.
std::string describeWait(int ms);

class TcpStream {
public:
  TcpStream() = default;
  TcpStream(const TcpStream &) = delete;
  TcpStream &operator=(const TcpStream &) = delete;
  ~TcpStream();

  // Resolves host (a name or an address literal, IPv6 without brackets)
  // and connects to the first of its addresses that answers, all within
  // timeoutMs. Errors: "connection refused", "no answer from HOST:PORT
  // within 3 s", "HOST does not resolve", or the system's reason.
  // Small writes go out at once (no coalescing): each is a frame.
  bool connect(const std::string &host, int port, int timeoutMs,
               std::string &error);

  // Writes every byte, waiting while the connection takes no more, up to
  // timeoutMs in all. "the connection was dropped" when the peer is gone.
  bool writeAll(const std::uint8_t *bytes, std::size_t count, int timeoutMs,
                std::string &error) const;

  // Waits up to timeoutMs (-1: no limit; 0: only what is there) for bytes
  // and reads what is there. Returns the count; 0 when the time ran out or
  // a signal interrupted the wait; -1 with the error when the connection
  // failed ("the connection was dropped" when the peer closed it).
  long read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
            std::string &error) const;

  // Keeps what the far end has not taken here, in a send buffer as small
  // as the system allows, where unacknowledged() counts it.
  void limitSendBuffer() const;
  // Bytes written that the far end has not acknowledged; -1 where the
  // system cannot tell.
  long unacknowledged() const;

  void close();
  // Closes with a reset, dropping what the connection still holds.
  void discard();
  bool isOpen() const { return handle_ != kClosed; }
  // The descriptor or SOCKET, for a guard (guardian.h) to hold its own.
  std::intptr_t handle() const { return handle_; }
  // The peer as connected, "HOST:PORT".
  const std::string &peer() const { return peer_; }

private:
  friend class TcpListener;
  static constexpr std::intptr_t kClosed = -1; // also INVALID_SOCKET
  std::intptr_t handle_ = kClosed;             // descriptor or SOCKET
  std::string peer_;
};

// Listens on one address and hands over one connection at a time.
class TcpListener {
public:
  TcpListener() = default;
  TcpListener(const TcpListener &) = delete;
  TcpListener &operator=(const TcpListener &) = delete;
  ~TcpListener();

  // Binds host:port (port 0: a free port the system picks; host an
  // address literal or a name, IPv6 without brackets) and listens.
  bool listen(const std::string &host, int port, std::string &error);

  // Waits up to timeoutMs (-1: no limit) for a connection and hands it to
  // stream, closing what stream held. Returns 1 when connected; 0 when the
  // time ran out or a signal interrupted the wait; -1 with the error.
  int accept(TcpStream &stream, int timeoutMs, std::string &error) const;

  void close();
  bool isOpen() const { return handle_ != TcpStream::kClosed; }
  // The port bound, the one the system picked for port 0.
  int port() const { return port_; }

private:
  std::intptr_t handle_ = TcpStream::kClosed;
  int port_ = 0;
};

} // namespace platform

#endif
