// `ptzhost ports`: the serial ports that --device can name, one a line,
// each with what the system says it is.
#include "ports.h"
#include "bench.h"

#include <algorithm>
#include <ostream>

namespace ptzhost {

int runPorts(std::ostream &out) {
  const std::vector<platform::PortEntry> ports = platform::serialPorts();
  if (ports.empty()) {
    out << "No serial ports found. Plug the USB RS-485 adapter in (its "
           "driver installed), then run ptzhost ports again.\n";
    return kExitOk;
  }
  std::size_t width = 0;
  for (const platform::PortEntry &port : ports)
    width = std::max(width, port.name.size());
  for (const platform::PortEntry &port : ports) {
    out << port.name;
    if (!port.what.empty())
      out << std::string(width - port.name.size() + 2, ' ') << port.what;
    out << "\n";
  }
  return kExitOk;
}

} // namespace ptzhost
