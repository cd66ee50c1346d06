// The serial ports of this machine that a user can pass to --device, each
// with what the system says it is. One backend per platform: /dev and
// sysfs on Linux, the registry's serial port map on Windows.
#ifndef PSP_PLATFORM_PORTS_H
#define PSP_PLATFORM_PORTS_H

#include <string>
#include <vector>

namespace platform {

struct PortEntry {
  std::string name; // for --device: /dev/ttyUSB0, COM3
  std::string what; // the device it names, or the adapter's product; "" when
                    // the system says nothing
};

// Linux: the stable names in /dev/serial/by-id with the device each names,
// then the USB adapters (ttyUSB*, ttyACM*) with their product names, then
// the built-in serial ports (ttyS*) that have a UART. Windows: the COM
// ports with their device names. Empty when there is none.
std::vector<PortEntry> serialPorts();

#ifndef _WIN32
// The same, with /dev and /sys under root: for a tree made up by a test.
std::vector<PortEntry> serialPorts(const std::string &root);
#endif

} // namespace platform

#endif
