// The network interfaces from getifaddrs: one entry per name, its link
// (AF_PACKET on Linux, AF_LINK elsewhere) giving the hardware address.
#include "network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#if defined(__linux__)
#include <linux/if_packet.h>
#else
#include <net/if_dl.h>
#endif

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>

namespace platform {
namespace {

// Turns the flat getifaddrs list, which has one record per address, into one NetworkInterface per
// name. networkInterfaces walks the list, entry finds or creates the element for a record's name,
// and add merges the record into it. An interface with a link record and two IPv4 records thus
// ends up as one element with a hardware address and two ipv4 items.
std::string hexAddress(const unsigned char *bytes, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::array<char, 4> pair{};
    std::snprintf(pair.data(), pair.size(), i == 0 ? "%02x" : ":%02x",
                  bytes[i]);
    out += pair.data();
  }
  return out.empty() ? "00:00:00:00:00:00" : out;
}

// The hardware address of a link entry, or "" when it is none.
std::string linkAddress(const sockaddr *address) {
#if defined(__linux__)
  if (address->sa_family != AF_PACKET)
    return {};
  const auto *link = reinterpret_cast<const sockaddr_ll *>(address);
  // A link with an address length of 0 gives the all-zero text, not "", so add still takes it as a
  // link record.
  return hexAddress(link->sll_addr, link->sll_halen);
#else
  if (address->sa_family != AF_LINK)
    return {};
  const auto *link = reinterpret_cast<const sockaddr_dl *>(address);
  return hexAddress(reinterpret_cast<const unsigned char *>(LLADDR(link)),
                    link->sdl_alen);
#endif
}

// The reference points into the vector and holds only until the next push_back, so the caller uses
// it at once.
NetworkInterface &entry(std::vector<NetworkInterface> &list,
                        const ifaddrs &ifa) {
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const NetworkInterface &n) {
        return n.name == ifa.ifa_name;
      });
  if (found != list.end())
    return *found;
  NetworkInterface added;
  added.name = ifa.ifa_name;
  added.hardwareAddress = hexAddress(nullptr, 0);
  list.push_back(added);
  return list.back();
}

void add(NetworkInterface &to, const ifaddrs &ifa) {
  to.up = to.up || (ifa.ifa_flags & IFF_UP) != 0U;
  // IPv6 records also come this way; linkAddress returns "" for them, and the hardware address
  // found earlier stays.
  if (ifa.ifa_addr->sa_family != AF_INET) {
    const std::string hardware = linkAddress(ifa.ifa_addr);
    if (!hardware.empty())
      to.hardwareAddress = hardware;
    return;
  }
  const auto *in = reinterpret_cast<const sockaddr_in *>(ifa.ifa_addr);
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size());
  int prefix = 0;
  if (ifa.ifa_netmask != nullptr)
    prefix = static_cast<int>(
        std::bitset<32>(reinterpret_cast<const sockaddr_in *>(ifa.ifa_netmask)
                            ->sin_addr.s_addr)
            .count());
  to.ipv4.push_back({text.data(), prefix});
}

} // namespace

std::vector<NetworkInterface> networkInterfaces() {
  std::vector<NetworkInterface> out;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return out;
  // Records without an address are skipped because add reads ifa_addr unchecked; an interface that
  // has only such records isn't listed.
  for (const ifaddrs *ifa = list; ifa != nullptr; ifa = ifa->ifa_next)
    if (ifa->ifa_addr != nullptr)
      add(entry(out, *ifa), *ifa);
  freeifaddrs(list);
  return out;
}

} // namespace platform
