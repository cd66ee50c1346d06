// WS-Discovery, in the 2005/04 version that ONVIF uses, as messages only:
// the answer to a Probe, the Hello sent at start and the Bye at stop. The
// host owns the socket (platform/multicast.h): UDP 3702, multicast group
// 239.255.255.250.
#ifndef PSP_ONVIF_DISCOVERY_H
#define PSP_ONVIF_DISCOVERY_H

#include "xs_time.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

constexpr std::string_view kDiscoveryGroup = "239.255.255.250";
constexpr int kDiscoveryPort = 3702;

// A Probe is a few hundred bytes: a longer datagram, or a MessageID (which
// the answer echoes) past this, is dropped unanswered, so that an answer
// is never larger for what the prober put in.
constexpr std::size_t kMaxProbeBytes = 8192;
constexpr std::size_t kMaxMessageId = 256;

// How many answers may go out: a few a second to any one source and a
// few more in all, so that a flood of Probes, or Probes whose source is
// forged to be another's, never draws a flood of answers.
class AnswerBudget {
public:
  struct Rate {
    double burst;     // answers at once
    double perSecond; // then, on average
  };
  static constexpr Rate kPerSource{3, 1};
  static constexpr Rate kInAll{10, 5};
  // The sources remembered; an idle one is forgotten first.
  static constexpr std::size_t kMaxSources = 4096;

  // Whether an answer may go to `source` now; if so, it is counted.
  bool take(const std::string &source, Clock::time_point now);

private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at;
  };
  static void refill(Bucket &bucket, Rate rate, Clock::time_point now);
  // Null when every place is taken by a source still counting.
  Bucket *sourceBucket(const std::string &source, Clock::time_point now);

  std::map<std::string, Bucket> sources_;
  Bucket all_{kInAll.burst, {}};
  bool started_ = false;
};

class Discovery {
public:
  // `endpoint` is the device's stable "urn:uuid:..."; `instance` tells one
  // run from the next (the start time in seconds will do).
  Discovery(std::string endpoint, std::vector<std::string> scopes,
            std::uint32_t instance);

  // The ProbeMatches for a Probe that this device matches (its types and
  // scopes, by the rfc3986 or strcmp0 rule), with the device service's
  // addresses, space-separated; nothing for any other datagram, or one
  // past the limits above, which the host drops without answering.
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
