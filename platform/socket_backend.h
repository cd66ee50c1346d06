// What each TCP backend (socket_posix.cpp, socket_win32.cpp) gives the
// shared part of the TCP interface (socket.cpp): the few calls that differ
// between BSD sockets and Winsock, and what its error codes mean. Only the
// platform library includes this.
#ifndef PSP_PLATFORM_SOCKET_BACKEND_H
#define PSP_PLATFORM_SOCKET_BACKEND_H

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::sockets {

using Handle = std::intptr_t; // descriptor or SOCKET
constexpr Handle kNone = -1;  // also INVALID_SOCKET

// What an error code means to the shared part.
enum class Failure {
  Other,
  WouldBlock, // also a connection under way
  Interrupted,
  Refused,
  TimedOut,
  Dropped,
  InUse,
  NotAvailable,
};

// Makes the sockets usable (Winsock starts once); false with the reason.
bool start(std::string &error);

// A socket for the address, never blocking, not inherited by programs
// started later, and sending each small write at once; kNone on failure.
Handle open(const addrinfo &address);
void close(Handle socket);

// Binds and listens for one connection at a time, so that a restarted
// program gets its port back at once: 0, with the address bound, or the
// error code.
int bindAndListen(Handle socket, const addrinfo &address,
                  sockaddr_storage &bound);
// The next connection, never blocking; kNone when there is none (lastError).
Handle accept(Handle listener, sockaddr_storage &peer, socklen_t &length);

// Starts connecting: 0 when connected at once, else the error code.
int startConnect(Handle socket, const addrinfo &address);
// The outcome of a connection that was under way: 0 or the error code.
int connectResult(Handle socket);

// Waits up to timeoutMs (-1: no limit) until the socket can be read (or
// written), or has failed: >0 ready, 0 time ran out, <0 error (lastError).
int wait(Handle socket, bool write, int timeoutMs);

// One send or receive: the count, or -1 (lastError). 0 from receive: the
// peer closed the connection.
long send(Handle socket, const std::uint8_t *bytes, std::size_t count);
long receive(Handle socket, std::uint8_t *buffer, std::size_t size);

// Keeps the socket's send buffer as small as the system allows, so that
// bytes the far end does not take wait here, where unacknowledged() sees
// them, and not in a buffer that hides them.
void limitSendBuffer(Handle socket);
// Bytes written that the far end has not acknowledged yet; -1 where the
// system cannot tell.
long unacknowledged(Handle socket);
// Closes with a reset: what the socket still holds is dropped, not sent.
void discard(Handle socket);

int lastError();
Failure classify(int code);
std::string reason(int code);
// The reason getaddrinfo gave, for codes other than "no such name".
std::string resolveReason(int status);

} // namespace platform::sockets

#endif
