// The serial ports on Linux: the links of /dev/serial/by-id, and the tty
// devices that sysfs shows to be USB adapters or UARTs.
#include "ports.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace platform {
namespace {

std::vector<std::string> entries(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *dir = ::opendir(folder.c_str())) {
    while (const dirent *entry = ::readdir(dir))
      if (entry->d_name[0] != '.')
        names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

std::string resolved(const std::string &path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? buffer : "";
}

// The first line of a sysfs file; "" when there is none.
std::string firstLine(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "ttyUSB10" of family "ttyUSB": its number, for the order; -1 otherwise.
long numberIn(const std::string &name, std::string_view family) {
  if (name.size() <= family.size() ||
      name.compare(0, family.size(), family) != 0)
    return -1;
  const std::string digits = name.substr(family.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::strtol(digits.c_str(), nullptr, 10);
}

// The USB device's product name, from the nearest folder above the tty's
// device that has one (the interface's parent, for ttyUSB and ttyACM).
std::string usbProduct(const std::string &root, const std::string &tty) {
  std::string folder = resolved(root + "/sys/class/tty/" + tty + "/device");
  for (int up = 0; up < 4 && folder.size() > root.size(); ++up) {
    std::string product = firstLine(folder + "/product");
    if (!product.empty())
      return product;
    folder = folder.substr(0, folder.rfind('/'));
  }
  return "";
}

// A ttyS device exists for every port the kernel could have; the serial
// core gives the ones with a UART a type other than 0.
bool hasUart(const std::string &root, const std::string &tty) {
  const std::string type = firstLine(root + "/sys/class/tty/" + tty + "/type");
  return !type.empty() && type != "0";
}

void addFamily(const std::string &root, std::string_view family,
               std::vector<PortEntry> &out) {
  std::vector<std::pair<long, std::string>> found;
  for (const std::string &name : entries(root + "/dev")) {
    const long number = numberIn(name, family);
    if (number >= 0)
      found.emplace_back(number, name);
  }
  std::sort(found.begin(), found.end());
  for (const auto &[number, name] : found) {
    if (family == "ttyS" && !hasUart(root, name))
      continue;
    out.push_back({"/dev/" + name,
                   family == "ttyS" ? "serial port" : usbProduct(root, name)});
  }
}

} // namespace

std::vector<PortEntry> serialPorts(const std::string &root) {
  // Paths are compared with the root as the system resolves it.
  const std::string base = root.empty() ? "" : resolved(root);
  std::vector<PortEntry> out;
  const std::string byId = "/dev/serial/by-id/";
  std::vector<std::string> links = entries(base + byId);
  std::sort(links.begin(), links.end());
  for (const std::string &link : links) {
    const std::string name = byId + link;
    const std::string device = resolved(base + name);
    out.push_back(
        {name, device.size() > base.size() ? device.substr(base.size()) : ""});
  }
  for (std::string_view family : {"ttyUSB", "ttyACM", "ttyS"})
    addFamily(base, family, out);
  return out;
}

std::vector<PortEntry> serialPorts() { return serialPorts(""); }

} // namespace platform
