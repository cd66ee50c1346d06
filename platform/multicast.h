// A UDP socket in a multicast group, for WS-Discovery: joined on one
// interface, receiving with a timeout, answering senders and the group.
// IPv4 only. The platform part is a backend.
#ifndef PSP_PLATFORM_MULTICAST_H
#define PSP_PLATFORM_MULTICAST_H

#include <string>

namespace platform {

struct Datagram {
  std::string bytes;
  std::string fromHost; // dotted quad
  int fromPort = 0;
  std::string localHost; // the address it arrived at, where known
  std::string toHost;    // where it was sent: the group, or an address
  // Whether it came in by the interface the group was joined on (always,
  // when the system chose it).
  bool onJoinedInterface = true;
};

class MulticastSocket {
public:
  MulticastSocket() = default;
  ~MulticastSocket();
  MulticastSocket(const MulticastSocket &) = delete;
  MulticastSocket &operator=(const MulticastSocket &) = delete;

  // Binds `port` (0: any free one) on every address, shared with other
  // listeners, and joins `group` on the interface with the address
  // `interfaceHost` ("" lets the system choose). What it sends to the group
  // leaves by that interface, one hop far, and loops back to this host.
  bool open(const std::string &group, int port,
            const std::string &interfaceHost, std::string &error);
  void close();
  int port() const { return port_; } // as bound

  enum class Received { Datagram, TimedOut, Failed };
  // Waits up to timeoutMs for one datagram; larger ones are cut to 64 KiB.
  Received receive(Datagram &out, int timeoutMs, std::string &error) const;

  bool sendTo(const std::string &bytes, const std::string &host, int port,
              std::string &error) const;
  bool sendToGroup(const std::string &bytes, std::string &error) const;

private:
  long long handle_ = -1;
  int port_ = 0;
  unsigned interface_ = 0; // the index joined on; 0: the system's choice
  std::string group_;
};

} // namespace platform

#endif
