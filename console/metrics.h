// What the server has done since it started, as a monitoring system reads
// it (GET /metrics, the Prometheus text format): frames written, the line's
// state and reopenings, the queue, requests by route and status, refused
// credentials, connections and memory. Counted on the event loop.
#ifndef PTZCONSOLE_METRICS_H
#define PTZCONSOLE_METRICS_H

#include "line_scheduler.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace console {

class Metrics {
public:
  // Counted by what its request was: a move, a stop or another command.
  void frameWritten(int camera, TransmissionKind kind);
  void answered(std::string_view route, unsigned status,
                bool credentialsRefused);
  void lineReopened() { ++reopens_; }

  // What is read at the moment of asking rather than counted.
  struct Gauges {
    bool lineUp = true;
    std::size_t queuedFrames = 0;
    std::size_t connections = 0;
    std::uint64_t residentBytes = 0;
    std::uint64_t peerMessages = 0; // the log's, written or dropped
  };
  std::string text(const Gauges &gauges) const;

private:
  std::map<std::pair<int, std::string_view>, std::uint64_t> frames_;
  std::map<std::pair<std::string, unsigned>, std::uint64_t> requests_;
  std::uint64_t authFailures_ = 0;
  std::uint64_t reopens_ = 0;
};

// The media type of the text that Metrics::text gives.
inline constexpr const char *kMetricsType = "text/plain; version=0.0.4";

} // namespace console

#endif
