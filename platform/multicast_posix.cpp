// The multicast socket over BSD sockets; IP_PKTINFO tells the address each
// datagram arrived at, so that answers can name the right interface.
#include "multicast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Keeps one UDP socket joined to an IPv4 multicast group and moves whole datagrams through it. A
// successful open stores the descriptor, the bound port, the group and the index of the joined
// interface; receive and the send methods work from these, so open comes first. Failures come back
// as false or Failed with a text, and systemError builds that text from errno, so it has to run
// before another call can change errno.
std::string systemError(const std::string &what) {
  return what + ": " + std::strerror(errno);
}

// Accepts dotted quads only: a host name or an empty string gives false, so open tests for an
// empty interfaceHost before it calls this.
bool addressOf(const std::string &host, in_addr &out) {
  return inet_pton(AF_INET, host.c_str(), &out) == 1;
}

std::string textOf(const in_addr &address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  return inet_ntop(AF_INET, &address, text.data(), text.size()) != nullptr
             ? text.data()
             : "";
}

// The option's length follows from T, so the type of the variable passed matters: ttl and loop go
// in as one byte, on as an int, and interface as an in_addr.
template <typename T> bool option(int fd, int level, int name, const T &value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool configure(int fd, const in_addr &group, const in_addr &interface) {
  const ip_mreq membership{group, interface};
  const unsigned char ttl = 1;
  const unsigned char loop = 1;
  const int on = 1;
#ifdef IP_MULTICAST_ALL
  // Only the group joined here, on its interface: not every group any
  // socket of the host joined on any interface.
  const int off = 0;
  if (!option(fd, IPPROTO_IP, IP_MULTICAST_ALL, off))
    return false;
#endif
  // The chain stops at the first option that fails, which leaves errno as that call set it for
  // open to report.
  return option(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, membership) &&
         option(fd, IPPROTO_IP, IP_MULTICAST_IF, interface) &&
         option(fd, IPPROTO_IP, IP_MULTICAST_TTL, ttl) &&
         option(fd, IPPROTO_IP, IP_MULTICAST_LOOP, loop) &&
         option(fd, IPPROTO_IP, IP_PKTINFO, on);
}

// The index of the interface that holds the address; 0 when none does.
unsigned interfaceWith(const in_addr &address) {
  ifaddrs *all = nullptr;
  if (getifaddrs(&all) != 0)
    return 0;
  unsigned index = 0;
  // The walk ends at the first match with a nonzero index. The list is still freed afterwards,
  // since the index is a plain number that doesn't point into it.
  for (const ifaddrs *at = all; at != nullptr && index == 0; at = at->ifa_next)
    if (at->ifa_addr != nullptr && at->ifa_addr->sa_family == AF_INET) {
      sockaddr_in ipv4{};
      std::memcpy(&ipv4, at->ifa_addr, sizeof ipv4);
      if (ipv4.sin_addr.s_addr == address.s_addr)
        index = if_nametoindex(at->ifa_name);
    }
  freeifaddrs(all);
  return index;
}

} // namespace

MulticastSocket::~MulticastSocket() { close(); }

// Can be called repeatedly: the handle becomes -1, so the destructor after an explicit close
// doesn't close the descriptor number again.
void MulticastSocket::close() {
  if (handle_ >= 0)
    ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool MulticastSocket::open(const std::string &group, int port,
                           const std::string &interfaceHost,
                           std::string &error) {
  // A socket from an earlier open is released first, so a failed open leaves the object closed
  // even when only an address was malformed.
  close();
  in_addr groupAddress{};
  in_addr interface {};
  interface.s_addr = htonl(INADDR_ANY);
  if (!addressOf(group, groupAddress) ||
      (!interfaceHost.empty() && !addressOf(interfaceHost, interface))) {
    error = "not an IPv4 address: " +
            (interfaceHost.empty() ? group : interfaceHost);
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = systemError("socket");
    return false;
  }
  // Stored before the set-up steps, so that close() on the failure path below releases the
  // descriptor.
  handle_ = fd;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof local;
  const int on = 1;
  // SO_REUSEADDR must be set before bind to let several listeners share the port. getsockname then
  // overwrites local with the real port, which matters when port is 0 and the system picks one.
  if (!option(fd, SOL_SOCKET, SO_REUSEADDR, on) ||
      ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) != 0 ||
      !configure(fd, groupAddress, interface)) {
    // The text is made before close(), which could overwrite errno.
    error = systemError("multicast " + group + " port " + std::to_string(port));
    close();
    return false;
  }
  port_ = ntohs(local.sin_port);
  group_ = group;
  interface_ = interfaceHost.empty() ? 0 : interfaceWith(interface);
  return true;
}

MulticastSocket::Received MulticastSocket::receive(Datagram &out, int timeoutMs,
                                                   std::string &error) const {
  pollfd wait{static_cast<int>(handle_), POLLIN, 0};
  const int ready = ::poll(&wait, 1, timeoutMs);
  // A signal counts as a timeout, so TimedOut can come back before timeoutMs has passed.
  if (ready == 0 || (ready < 0 && errno == EINTR))
    return Received::TimedOut;
  if (ready < 0) {
    error = systemError("poll");
    return Received::Failed;
  }
  // An IPv4 UDP payload is at most 65507 bytes, so it fits whole.
  std::array<char, 65536> buffer{};
  std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
  sockaddr_in from{};
  iovec part{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  const ssize_t got = ::recvmsg(static_cast<int>(handle_), &message, 0);
  // Only a negative count is a failure: 0 is a valid empty datagram, not the end of a stream as it
  // would be on TCP.
  if (got < 0) {
    error = systemError("recvmsg");
    return Received::Failed;
  }
  out.bytes.assign(buffer.data(), static_cast<std::size_t>(got));
  out.fromHost = textOf(from.sin_addr);
  out.fromPort = ntohs(from.sin_port);
  out.localHost.clear();
  out.toHost.clear();
  // The answer when no IP_PKTINFO message comes along: true only if no particular interface is
  // being watched for. The loop below replaces it with the real arrival interface.
  out.onJoinedInterface = interface_ == 0;
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr;
       c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      // For a datagram sent to the group, ipi_spec_dst is this host's own address and ipi_addr is
      // the group, so localHost is the one to name in an answer.
      out.localHost = textOf(info.ipi_spec_dst);
      out.toHost = textOf(info.ipi_addr);
      out.onJoinedInterface =
          interface_ == 0 ||
          static_cast<unsigned>(info.ipi_ifindex) == interface_;
    }
  return Received::Datagram;
}

bool MulticastSocket::sendTo(const std::string &bytes, const std::string &host,
                             int port, std::string &error) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  if (!addressOf(host, to.sin_addr)) {
    error = "not an IPv4 address: " + host;
    return false;
  }
  const ssize_t sent =
      ::sendto(static_cast<int>(handle_), bytes.data(), bytes.size(), 0,
               reinterpret_cast<const sockaddr *>(&to), sizeof to);
  // A datagram goes out whole or not at all, and an empty one succeeds with 0 equal to 0.
  if (sent != static_cast<ssize_t>(bytes.size())) {
    error = systemError("sendto " + host + ":" + std::to_string(port));
    return false;
  }
  return true;
}

bool MulticastSocket::sendToGroup(const std::string &bytes,
                                  std::string &error) const {
  // The group is addressed at the port this socket is bound to: bound to 3702, it sends to 3702.
  return sendTo(bytes, group_, port_, error);
}

} // namespace platform
