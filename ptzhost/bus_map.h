// The bus map that `identify --ask` writes: what it learnt of a bus, in
// TOML, laid out as the cameras of the gateway's configuration: one [[line]]
// table per line settings at which domes answered (its device and
// settings), and under it one [[line.camera]] per dome (address, name).
#ifndef PTZHOST_BUS_MAP_H
#define PTZHOST_BUS_MAP_H

#include <string>
#include <vector>

namespace ptzhost {

struct FoundDome {
  std::string settings; // "9600,8N1"
  int address = 0;      // configured address
  std::string name;     // the label given, "" for none
};

// The map's text; device is "" for the virtual dome.
std::string busMap(const std::string &device,
                   const std::vector<FoundDome> &found);

// Writes the map to path whole, in place of what was there: a new file
// renamed over it, so that an end at any moment leaves the old map or the
// new one. False with the error naming the file.
bool writeBusMap(const std::string &path, const std::string &device,
                 const std::vector<FoundDome> &found, std::string &error);

} // namespace ptzhost

#endif
