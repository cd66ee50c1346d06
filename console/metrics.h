// What the server has done since it started, as a monitoring system reads
// it (GET /metrics, the Prometheus text format): frames written by camera,
// each line's state, reopenings and queue, requests by route and status,
// refused credentials, connections and memory. Counted on the event loop.
#ifndef PTZCONSOLE_METRICS_H
#define PTZCONSOLE_METRICS_H

#include "line_scheduler.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace console {

class Metrics {
public:
  // Counted by what its request was: a move, a stop or another command;
  // the camera by its id, on the line so named.
  void frameWritten(int camera, const std::string &line, TransmissionKind kind);
  void answered(std::string_view route, unsigned status,
                bool credentialsRefused);
  void lineReopened(const std::string &line) { ++reopens_[line]; }

  // What is read at the moment of asking rather than counted.
  struct LineGauges {
    std::string name;
    bool up = true;
    std::size_t queuedFrames = 0;
  };
  struct Gauges {
    std::vector<LineGauges> lines; // in the configuration's order
    std::size_t connections = 0;
    std::uint64_t residentBytes = 0;
    std::uint64_t peerMessages = 0; // the log's, written or dropped
  };
  std::string text(const Gauges &gauges) const;

private:
  std::map<std::tuple<int, std::string, std::string_view>, std::uint64_t>
      frames_;
  std::map<std::pair<std::string, unsigned>, std::uint64_t> requests_;
  std::uint64_t authFailures_ = 0;
  std::map<std::string, std::uint64_t> reopens_; // by line
};

// The media type of the text that Metrics::text gives.
inline constexpr const char *kMetricsType = "text/plain; version=0.0.4";

} // namespace console

#endif
