// The latched buttons' states per camera.
#include "latches.h"

#include <algorithm>

namespace console {

// Buttons without hasChecked get no entry, so the lookups below miss for them, as for an unlisted
// camera, and change nothing.
Latches::Latches(const std::vector<hostcore::Button> &buttons,
                 const std::vector<int> &cameras) {
  for (const hostcore::Button &b : buttons) {
    if (!b.hasChecked)
      continue;
    buttons_.push_back(b.id);
    // Both halves start equal, so no wish is outstanding before the first click.
    for (int camera : cameras)
      states_[{camera, b.id}] = {b.checked, b.checked};
  }
}

bool Latches::isLatched(const std::string &button) const {
  return std::find(buttons_.begin(), buttons_.end(), button) != buttons_.end();
}

bool Latches::wanted(int camera, const std::string &button) const {
  auto it = states_.find({camera, button});
  return it != states_.end() && it->second.wanted;
}

// Moves only the wish; states() keeps showing the old value until written() follows.
void Latches::asked(int camera, const std::string &button, bool on) {
  auto it = states_.find({camera, button});
  if (it != states_.end())
    it->second.wanted = on;
}

bool Latches::written(int camera, const std::string &button, bool on) {
  auto it = states_.find({camera, button});
  // A repeat of the state already written returns false: off then on gives true, a second on
  // false.
  if (it == states_.end() || it->second.written == on)
    return false;
  it->second.written = on;
  return true;
}

void Latches::dropped(int camera, const std::string &button) {
  auto it = states_.find({camera, button});
  // With written off and wanted on, wanted returns to off, so the next click asks for on again.
  if (it != states_.end())
    it->second.wanted = it->second.written;
}

std::map<std::string, bool> Latches::states(int camera) const {
  std::map<std::string, bool> out;
  for (const std::string &button : buttons_) {
    // An unknown camera yields an empty map.
    auto it = states_.find({camera, button});
    if (it != states_.end())
      out[button] = it->second.written;
  }
  return out;
}

} // namespace console
