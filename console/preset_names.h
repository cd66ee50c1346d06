// The names of the presets stored on the cameras, one store for the
// gateway (the state file that serve keeps), so that a preset stored from
// any front end is listed with its name by all of them.
#ifndef PTZCONSOLE_PRESET_NAMES_H
#define PTZCONSOLE_PRESET_NAMES_H

#include <map>
#include <optional>
#include <string>

namespace console {

class PresetNames {
public:
  virtual ~PresetNames() = default;
  // A camera's stored presets: number -> name ("" for none).
  virtual std::map<int, std::string> listed(int camera) const = 0;
  // Keeps preset `number` as stored, with `name` (none: the name it had),
  // before the dome is told, so that a name that cannot be kept sends
  // nothing. `before` is what it was (none: not stored). False with the
  // reason; nothing changed then.
  virtual bool keep(int camera, int number,
                    const std::optional<std::string> &name,
                    std::optional<std::string> &before, std::string &error) = 0;
  // The dome did not take it: back to `before`, if that can be kept.
  virtual void restore(int camera, int number,
                       const std::optional<std::string> &before) = 0;
};

} // namespace console

#endif
