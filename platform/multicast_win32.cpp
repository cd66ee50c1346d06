// The multicast socket on Windows: not available yet. Opening fails with a
// message that says so, so that discovery is reported off at once.
#include "multicast.h"

namespace platform {

MulticastSocket::~MulticastSocket() { close(); }

void MulticastSocket::close() { handle_ = -1; }

bool MulticastSocket::open(const std::string &group, int port,
                           const std::string & /*interfaceHost*/,
                           std::string &error) {
  group_ = group;
  port_ = port;
  error = "multicast " + group_ + " port " + std::to_string(port_) +
          ": WS-Discovery sockets are not supported on Windows yet";
  return false;
}

MulticastSocket::Received MulticastSocket::receive(Datagram & /*out*/,
                                                   int /*timeoutMs*/,
                                                   std::string &error) const {
  error = "multicast " + group_ + ": the socket is not open";
  return Received::Failed;
}

bool MulticastSocket::sendTo(const std::string & /*bytes*/,
                             const std::string &host, int port,
                             std::string &error) const {
  error = "multicast " + group_ + ": the socket is not open to send to " +
          host + ':' + std::to_string(port);
  return false;
}

bool MulticastSocket::sendToGroup(const std::string &bytes,
                                  std::string &error) const {
  return sendTo(bytes, group_, port_, error);
}

} // namespace platform
