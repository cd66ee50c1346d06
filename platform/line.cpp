// Opening the line that a device names, and its waits.
#include "line.h"

namespace platform {

// Turns a device name into an open Line of one kind, never falling back to the other; a timeoutMs
// of 3000 allows 3000 ms for each wait, not for both together.
NetworkLineOptions connectWithin(int timeoutMs) {
  NetworkLineOptions options;
  options.connectTimeoutMs = timeoutMs;
  options.answerTimeoutMs = timeoutMs;
  return options;
}

std::unique_ptr<Line> openLine(const std::string &device,
                               const LineSettings &settings,
                               const NetworkLineOptions &options,
                               std::string &error) {
  if (isNetworkUrl(device)) {
    auto line = std::make_unique<PortLine<NetworkLine>>(options);
    // Line itself has no open, so the concrete port is opened before the caller gets it; on
    // failure the unique_ptr destroys it.
    if (!line->port().open(device, settings, error))
      return nullptr;
    return line;
  }
  auto line = std::make_unique<PortLine<SerialPort>>();
  if (!line->port().open(device, settings, error))
    return nullptr;
  return line;
}

} // namespace platform
