// The machine's network interfaces as a device description lists them:
// name, hardware address, whether up, IPv4 addresses with their prefix
// lengths. The platform part is a backend.
#ifndef PSP_PLATFORM_NETWORK_INTERFACES_H
#define PSP_PLATFORM_NETWORK_INTERFACES_H

#include <string>
#include <vector>

namespace platform {

struct InterfaceAddress {
  std::string address; // dotted quad
  int prefixLength = 0;
};

struct NetworkInterface {
  std::string name;
  std::string hardwareAddress; // "02:42:ac:11:00:02"; all zero for none
  bool up = false;
  std::vector<InterfaceAddress> ipv4;
};

// In the system's order; empty when they cannot be read.
std::vector<NetworkInterface> networkInterfaces();

} // namespace platform

#endif
