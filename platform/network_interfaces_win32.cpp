// The network interfaces on Windows: not read yet (the ONVIF front end
// that lists them is not built there), so the list is empty.
#include "network_interfaces.h"

namespace platform {

std::vector<NetworkInterface> networkInterfaces() { return {}; }

} // namespace platform
