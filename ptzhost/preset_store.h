// The gateway's preset names as jog keeps them: the state file that serve
// --onvif keeps, so that a preset stored from the keyboard is listed by the
// page and by ONVIF clients, and theirs are listed here by name.
#ifndef PTZHOST_PRESET_STORE_H
#define PTZHOST_PRESET_STORE_H

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ptzhost {

class PresetStore {
public:
  PresetStore();
  ~PresetStore();
  PresetStore(const PresetStore &) = delete;
  PresetStore &operator=(const PresetStore &) = delete;

  // Reads the file; "" keeps nothing. A corrupt file is set aside and
  // `said` says so. False with the reason.
  bool open(const std::string &path, std::string &said, std::string &error);
  bool keeps() const { return kept_ != nullptr; }

  // A camera's stored presets: number -> name ("" for none).
  std::map<int, std::string> listed(int camera) const;
  // Keeps the preset as stored (its name, if it had one, stays) before the
  // dome is told; `before` is what it was. False with the reason.
  bool keep(int camera, int number, std::optional<std::string> &before,
            std::string &error);
  // The dome did not take it: back to `before`.
  void restore(int camera, int number,
               const std::optional<std::string> &before);

private:
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

} // namespace ptzhost

#endif
