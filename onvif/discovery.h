// WS-Discovery, in the 2005/04 version that ONVIF uses, as messages only:
// the answer to a Probe, the Hello sent at start and the Bye at stop. The
// host owns the socket (platform/multicast.h): UDP 3702, multicast group
// 239.255.255.250.
#ifndef PSP_ONVIF_DISCOVERY_H
#define PSP_ONVIF_DISCOVERY_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

constexpr std::string_view kDiscoveryGroup = "239.255.255.250";
constexpr int kDiscoveryPort = 3702;

class Discovery {
public:
  // `endpoint` is the device's stable "urn:uuid:..."; `instance` tells one
  // run from the next (the start time in seconds will do).
  Discovery(std::string endpoint, std::vector<std::string> scopes,
            std::uint32_t instance);

  // The ProbeMatches for a Probe that this device matches (its types and
  // scopes, by the rfc3986 or strcmp0 rule), with the device service's
  // addresses, space-separated; nothing for any other datagram, which the
  // host drops without answering.
  std::optional<std::string> answer(std::string_view datagram,
                                    const std::string &xaddrs);
  std::string hello(const std::string &xaddrs);
  std::string bye();

private:
  std::string message(std::string_view action, std::string_view to,
                      std::string_view relatesTo, std::string_view body);
  std::string description(const std::string &xaddrs) const;

  std::string endpoint_;
  std::vector<std::string> scopes_;
  std::uint32_t instance_;
  std::uint32_t sent_ = 0;
};

} // namespace onvif

#endif
