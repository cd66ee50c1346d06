// The bus map in TOML.
#include "bus_map.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace ptzhost {
namespace {

// A TOML basic string: quotes, backslashes and control characters escaped;
// the rest, UTF-8 included, as it is.
std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

} // namespace

std::string busMap(const std::string &device,
                   const std::vector<FoundDome> &found) {
  std::string text =
      "# The bus as ptzhost identify --ask found it: one [[line]] for each\n"
      "# line settings at which domes answered, one [[line.camera]] for each\n"
      "# dome, its configured address and the name it was given.\n";
  std::vector<std::string> settings; // in the order first found
  for (const FoundDome &dome : found)
    if (std::find(settings.begin(), settings.end(), dome.settings) ==
        settings.end())
      settings.push_back(dome.settings);
  // Domes at 9600, 2400 and again 9600 baud give two [[line]] tables, the first with two cameras.
  // Cameras keep the order in which they were found; with no domes only the heading is returned.
  for (const std::string &line : settings) {
    text += "\n[[line]]\n";
    // A comment in place of the key keeps the table valid TOML with no device set.
    text += device.empty() ? "# the virtual dome: no device\n"
                           : "device = " + quoted(device) + "\n";
    text += "settings = " + quoted(line) + "\n";
    for (const FoundDome &dome : found) {
      if (dome.settings != line)
        continue;
      text +=
          "\n[[line.camera]]\naddress = " + std::to_string(dome.address) + "\n";
      if (!dome.name.empty())
        text += "name = " + quoted(dome.name) + "\n";
    }
  }
  return text;
}

bool writeBusMap(const std::string &path, const std::string &device,
                 const std::vector<FoundDome> &found, std::string &error) {
  // Beside the target, so that the rename stays within one file system.
  const std::string fresh = path + ".new";
  {
    // The block closes the stream before the rename, which Windows refuses for a file still open.
    std::ofstream out(fresh, std::ios::trunc);
    out << busMap(device, found);
    // Without the flush, an error in writing the buffered text would show only on closing, after
    // the check.
    out.flush();
    if (!out) {
      error = "cannot write the map " + fresh + ": " + std::strerror(errno);
      std::remove(fresh.c_str());
      return false;
    }
  }
  // Where a rename does not replace a file (Windows), the old one goes
  // first.
  if (std::rename(fresh.c_str(), path.c_str()) != 0 &&
      (std::remove(path.c_str()) != 0 ||
       std::rename(fresh.c_str(), path.c_str()) != 0)) {
    // The message is built before the cleanup, whose std::remove could change errno.
    error = "cannot write the map " + path + ": " + std::strerror(errno);
    std::remove(fresh.c_str());
    return false;
  }
  return true;
}

} // namespace ptzhost
