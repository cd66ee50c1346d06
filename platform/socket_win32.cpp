// TCP's system calls on Windows (Winsock 2), for socket.cpp.
#include "socket_backend.h"

#include <mstcpip.h>
#include <windows.h>

#include <algorithm>

namespace platform::sockets {
namespace {

SOCKET sock(Handle handle) { return static_cast<SOCKET>(handle); }

// Winsock takes lengths as int: larger transfers go in parts.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 20;

// Never blocking, and each small write sent at once.
void prepare(SOCKET socket) {
  u_long on = 1;
  ioctlsocket(socket, static_cast<long>(FIONBIO), &on);
  const BOOL one = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char *>(&one), sizeof one);
}

} // namespace

// Winsock is started once, on first use, and stays up for the program.
bool start(std::string &error) {
  struct Winsock {
    int status;
    Winsock() {
      WSADATA data;
      status = WSAStartup(MAKEWORD(2, 2), &data);
    }
    Winsock(const Winsock &) = delete;
    Winsock &operator=(const Winsock &) = delete;
    ~Winsock() {
      if (status == 0)
        WSACleanup();
    }
  };
  static const Winsock winsock;
  if (winsock.status == 0)
    return true;
  error = "cannot start Winsock: " + reason(winsock.status);
  return false;
}

// Not inherited by programs started later, as on POSIX (close on exec).
Handle open(const addrinfo &address) {
  const SOCKET socket =
      WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol,
                 nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET)
    return kNone;
  prepare(socket);
  return static_cast<Handle>(socket);
}

void close(Handle socket) { closesocket(sock(socket)); }

// Winsock takes small sends into a buffer of this size; 0 would have it
// hold the caller's own buffer, which a non-blocking send cannot lend.
void limitSendBuffer(Handle socket) {
  const int least = 64;
  setsockopt(sock(socket), SOL_SOCKET, SO_SNDBUF,
             reinterpret_cast<const char *>(&least), sizeof least);
}

// SIO_TCP_INFO's bytes in flight, in a build for Windows 10 1703 and
// later; before, Winsock cannot tell, and the small buffer alone bounds
// what waits.
long unacknowledged(Handle socket) {
#if defined(NTDDI_WIN10_RS2) && NTDDI_VERSION >= NTDDI_WIN10_RS2
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD returned = 0;
  if (WSAIoctl(sock(socket), SIO_TCP_INFO, &version, sizeof version, &info,
               sizeof info, &returned, nullptr, nullptr) != 0)
    return -1;
  return static_cast<long>(info.BytesInFlight);
#else
  (void)socket;
  return -1;
#endif
}

void discard(Handle socket) {
  const linger reset{1, 0};
  setsockopt(sock(socket), SOL_SOCKET, SO_LINGER,
             reinterpret_cast<const char *>(&reset), sizeof reset);
  closesocket(sock(socket));
}

int startConnect(Handle socket, const addrinfo &address) {
  return ::connect(sock(socket), address.ai_addr,
                   static_cast<int>(address.ai_addrlen)) == 0
             ? 0
             : WSAGetLastError();
}

int connectResult(Handle socket) {
  int failure = 0;
  int length = sizeof failure;
  if (getsockopt(sock(socket), SOL_SOCKET, SO_ERROR,
                 reinterpret_cast<char *>(&failure), &length) != 0)
    return WSAGetLastError();
  return failure;
}

// Windows lets a port in TIME_WAIT be bound again without SO_REUSEADDR,
// which there would let another program take a port in use.
int bindAndListen(Handle socket, const addrinfo &address,
                  sockaddr_storage &bound) {
  int length = sizeof bound;
  if (::bind(sock(socket), address.ai_addr,
             static_cast<int>(address.ai_addrlen)) != 0 ||
      ::listen(sock(socket), 1) != 0 ||
      getsockname(sock(socket), reinterpret_cast<sockaddr *>(&bound),
                  &length) != 0)
    return WSAGetLastError();
  return 0;
}

// The connection's socket takes the listener's properties.
Handle accept(Handle listener, sockaddr_storage &peer, socklen_t &length) {
  const SOCKET socket =
      ::accept(sock(listener), reinterpret_cast<sockaddr *>(&peer), &length);
  if (socket == INVALID_SOCKET)
    return kNone;
  prepare(socket);
  return static_cast<Handle>(socket);
}

// select, not WSAPoll: older WSAPoll does not report a refused connection.
int wait(Handle socket, bool write, int timeoutMs) {
  fd_set ready{};
  ready.fd_count = 1;
  ready.fd_array[0] = sock(socket);
  fd_set failed = ready;
  timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed,
                timeoutMs < 0 ? nullptr : &limit);
}

long send(Handle socket, const std::uint8_t *bytes, std::size_t count) {
  return ::send(sock(socket), reinterpret_cast<const char *>(bytes),
                static_cast<int>(std::min(count, kMaxTransfer)), 0);
}

long receive(Handle socket, std::uint8_t *buffer, std::size_t size) {
  return ::recv(sock(socket), reinterpret_cast<char *>(buffer),
                static_cast<int>(std::min(size, kMaxTransfer)), 0);
}

int lastError() { return WSAGetLastError(); }

Failure classify(int code) {
  switch (code) {
  case WSAEWOULDBLOCK:
  case WSAEINPROGRESS:
    return Failure::WouldBlock;
  case WSAEINTR:
    return Failure::Interrupted;
  case WSAECONNREFUSED:
    return Failure::Refused;
  case WSAETIMEDOUT:
    return Failure::TimedOut;
  case WSAECONNRESET:
  case WSAECONNABORTED:
  case WSAENOTCONN:
  case WSAESHUTDOWN:
  case WSAENETRESET:
    return Failure::Dropped;
  case WSAEADDRINUSE:
    return Failure::InUse;
  case WSAEADDRNOTAVAIL:
    return Failure::NotAvailable;
  default:
    return Failure::Other;
  }
}

std::string reason(int code) {
  char text[256] = "";
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string out(text, n);
  while (!out.empty() &&
         (out.back() == '\r' || out.back() == '\n' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? "error " + std::to_string(code) : out;
}

std::string resolveReason(int status) { return reason(status); }

} // namespace platform::sockets
