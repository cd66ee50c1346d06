// The metrics in the Prometheus text format, version 0.0.4.
#include "metrics.h"

namespace console {
namespace {

// Moves and lens drives share the label "move", so their frames add up in one counter. Ordered
// leaves the switch and gets "command", as would a value outside the enumeration. The views point
// at string literals, so they stay valid however long a caller keeps them.
std::string_view kindOf(TransmissionKind kind) {
  switch (kind) {
  case TransmissionKind::Move:
  case TransmissionKind::Drive:
    return "move";
  case TransmissionKind::Stop:
    return "stop";
  case TransmissionKind::Ordered:
    break;
  }
  return "command";
}

// One family's HELP and TYPE lines.
void family(std::string &out, const char *name, const char *type,
            const char *help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// A label's value as the format quotes it: a line's name is the
// configuration's text.
std::string quoted(const std::string &value) {
  std::string out = "\"";
  for (const char c : value) {
    // A backslash or quote gets a backslash here and is then itself appended by the else below, so
    // a"b comes out as "a\"b". A newline is replaced by a backslash and an n, since a raw one
    // would end the sample's line.
    if (c == '\\' || c == '"')
      out += '\\';
    if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

// The labels go in as they are, so the caller must have quoted and escaped their values.
void sample(std::string &out, const char *name, const std::string &labels,
            std::uint64_t value) {
  out.append(name);
  if (!labels.empty())
    out.append("{").append(labels).append("}");
  out.append(" ").append(std::to_string(value)).append("\n");
}

} // namespace

void Metrics::frameWritten(int camera, const std::string &line,
                           TransmissionKind kind) {
  // A new key starts at zero, so a series first shows up in text() with its first frame, at 1.
  ++frames_[{camera, line, kindOf(kind)}];
}

void Metrics::answered(std::string_view route, unsigned status,
                       bool credentialsRefused) {
  // The route is copied into the key, which must outlive the caller's view. A request refused for
  // its credentials counts here and in authFailures_ too.
  ++requests_[{std::string(route), status}];
  if (credentialsRefused)
    ++authFailures_;
}

std::string Metrics::text(const Gauges &gauges) const {
  std::string out;
  family(out, "ptzhost_frames_written_total", "counter",
         "Frames written to the line, by camera and kind.");
  // Two moves and one drive for camera 3 on line A give {camera="3",line="A",kind="move"} 3.
  // quoted() brings its own quotes, the other two labels get theirs here.
  for (const auto &[key, count] : frames_)
    sample(out, "ptzhost_frames_written_total",
           "camera=\"" + std::to_string(std::get<0>(key)) +
               "\",line=" + quoted(std::get<1>(key)) + ",kind=\"" +
               std::string(std::get<2>(key)) + "\"",
           count);
  family(out, "ptzhost_line_up", "gauge",
         "1 while the line is open, 0 while it is lost.");
  for (const LineGauges &line : gauges.lines)
    sample(out, "ptzhost_line_up", "line=" + quoted(line.name),
           line.up ? 1 : 0);
  family(out, "ptzhost_line_reopens_total", "counter",
         "Times the line came back after it was lost.");
  // The lines are walked anew for each family, because the format wants a family's samples
  // together under its header.
  for (const LineGauges &line : gauges.lines) {
    // find() adds no entry, which this const method could not do; a line that never came back
    // reports 0.
    const auto reopened = reopens_.find(line.name);
    sample(out, "ptzhost_line_reopens_total", "line=" + quoted(line.name),
           reopened == reopens_.end() ? 0 : reopened->second);
  }
  family(out, "ptzhost_line_queued_frames", "gauge",
         "Frames waiting for the line.");
  for (const LineGauges &line : gauges.lines)
    sample(out, "ptzhost_line_queued_frames", "line=" + quoted(line.name),
           line.queuedFrames);
  family(out, "ptzhost_http_requests_total", "counter",
         "Requests answered, by route and status.");
  for (const auto &[key, count] : requests_)
    sample(out, "ptzhost_http_requests_total",
           "route=\"" + key.first + "\",status=\"" +
               std::to_string(key.second) + "\"",
           count);
  family(out, "ptzhost_auth_failures_total", "counter",
         "Requests refused for want of valid credentials.");
  sample(out, "ptzhost_auth_failures_total", "", authFailures_);
  family(out, "ptzhost_log_peer_messages_total", "counter",
         "Log messages that requests and probes caused, written or dropped.");
  sample(out, "ptzhost_log_peer_messages_total", "", gauges.peerMessages);
  family(out, "ptzhost_open_connections", "gauge", "Open connections.");
  sample(out, "ptzhost_open_connections", "", gauges.connections);
  family(out, "process_resident_memory_bytes", "gauge",
         "Resident memory size in bytes.");
  sample(out, "process_resident_memory_bytes", "", gauges.residentBytes);
  return out;
}

} // namespace console
