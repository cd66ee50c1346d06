// ptzhost info: what the driver declares, in words.
#include "bench.h"
#include "bench_line.h"
#include "commands.h"
#include "serial_port.h"

#include <iomanip>

namespace ptzhost {

// The path comes from the options, else the default. The || matters: the driver is asked for its
// capabilities only once it has loaded, and either failure leaves its reason in error for the one
// message here.
bool loadDriver(const Options &options, Driver &driver, Capabilities &caps,
                std::ostream &errors) {
  const std::string path =
      options.driver.empty() ? defaultDriverPath() : options.driver;
  std::string error;
  if (!driver.load(path, error) ||
      !parseCapabilities(driver.api().getCapabilities(nullptr), caps, error)) {
    errors << "ptzhost: " << error << "\n";
    return false;
  }
  return true;
}

// 0 in options.address means none was given. Then the driver's declared default counts, but only
// if it parses as a number and is a valid address; a missing or bad one gives kMinAddress.
int initialAddress(const Options &options, const Capabilities &caps) {
  if (options.address != 0)
    return options.address;
  std::int32_t address = kMinAddress;
  const Parameter *p = caps.parameter("address");
  if (p != nullptr && parseInt32(p->defaultValue, address) &&
      common::isAddress(address))
    return address;
  return kMinAddress;
}

int runInfo(const Options &options, const Driver &driver,
            const Capabilities &caps, std::ostream &out) {
  out << "driver: " << driver.path() << "\n";
  out << "models:\n";
  // The list ends at a null pointer; a null list prints no models.
  const char *const *models = driver.api().getModelList(nullptr);
  for (; models != nullptr && *models != nullptr; ++models)
    out << "  " << *models << "\n";
  out << "presets: " << caps.presetMin << "-" << caps.presetMax << "\n";
  out << "supports: ptz " << caps.ptz << ", focus " << caps.focus << ", iris "
      << caps.iris << "\n";
  out << "parameters:\n";
  for (const Parameter &p : caps.parameters)
    out << "  " << p.name << " (default " << p.defaultValue << ")\n";
  out << "buttons:\n";
  out << "  " << std::left << std::setw(12) << "id" << std::setw(16) << "label"
      << std::setw(8) << "icon"
      << "position\n";
  for (const Button &b : caps.buttons) {
    // setw holds for the next item only, so each column sets its own. The position is joined into
    // one string first, so that "3,4" is padded as a whole to 10.
    out << "  " << std::setw(12) << b.id << std::setw(16)
        << (b.label.empty() ? "-" : b.label) << std::setw(8) << b.icon
        << std::setw(10) << std::to_string(b.x) + "," + std::to_string(b.y);
    if (b.hasChecked)
      out << "  toggle, " << (b.checked ? "on" : "off");
    out << "\n";
  }
  // std::left stays set on the caller's stream until it is undone here.
  out << std::right;
  out << "interface: " << caps.interfaceType << ", " << caps.interfaceSettings;
  LineSettings line;
  std::string error;
  // Settings that don't parse are still shown as declared, just without the description in
  // brackets.
  if (parseLineSettings(caps.interfaceSettings, line, error))
    out << " (" << describeLineSettings(line) << ")";
  out << "\n";
  remindNoAcknowledgement(options, caps, out);
  return kExitOk;
}

} // namespace ptzhost
