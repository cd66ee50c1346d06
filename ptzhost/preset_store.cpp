// Over the ONVIF front end's state file where this build has it; without
// it jog keeps no names.
#include "preset_store.h"

#if PSP_WITH_ONVIF
#include "state.h"
#endif

namespace ptzhost {

#if PSP_WITH_ONVIF
// Holds the state read from one file and runs lookups and changes against it. A successful open
// with a path sets kept_, which the other methods test: while it is null, listed gives an empty
// map, keep succeeds and restore does nothing. A caller pairs keep with restore by handing back
// the `before` that keep filled in.
struct PresetStore::Kept {
  explicit Kept(const std::string &path) : file(path) {}
  onvif::StateFile file;
  onvif::State state;
};
#else
struct PresetStore::Kept {};
#endif

PresetStore::PresetStore() = default;
// Defaulted here, where Kept is complete: the header only declares it, and unique_ptr cannot
// delete an incomplete type.
PresetStore::~PresetStore() = default;

bool PresetStore::open(const std::string &path, std::string &said,
                       std::string &error) {
  if (path.empty())
    return true;
#if PSP_WITH_ONVIF
  auto kept = std::make_unique<Kept>(path);
  switch (kept->file.load(kept->state, said)) {
  case onvif::StateFile::Loaded::Failed:
    error = said;
    said.clear();
    return false;
  case onvif::StateFile::Loaded::Read:
  case onvif::StateFile::Loaded::Missing:
  case onvif::StateFile::Loaded::SetAside:
    break;
  }
  // Installed only after a good load, so a failed open leaves kept_ as it was.
  kept_ = std::move(kept);
  return true;
#else
  (void)said;
  error = "this build keeps no preset names (it has no ONVIF front end)";
  return false;
#endif
}

std::map<int, std::string> PresetStore::listed(int camera) const {
#if PSP_WITH_ONVIF
  if (kept_ != nullptr)
    if (const auto found = kept_->state.presets.find(camera);
        found != kept_->state.presets.end())
      return found->second;
#else
  (void)camera;
#endif
  return {};
}

bool PresetStore::keep(int camera, int number,
                       std::optional<std::string> &before, std::string &error) {
  // Cleared first, so that no old value of the caller's survives when there is no store.
  before = std::nullopt;
#if PSP_WITH_ONVIF
  return kept_ == nullptr ||
         onvif::keepPreset(kept_->file, kept_->state, camera, number, true,
                           std::nullopt, error, &before);
#else
  (void)camera;
  (void)number;
  (void)error;
  return true;
#endif
}

void PresetStore::restore(int camera, int number,
                          const std::optional<std::string> &before) {
#if PSP_WITH_ONVIF
  std::string ignored;
  // An empty `before` passes false, as the preset was not stored; "" still passes true, a stored
  // preset without a name.
  if (kept_ != nullptr)
    onvif::keepPreset(kept_->file, kept_->state, camera, number,
                      before.has_value(), before, ignored);
#else
  (void)camera;
  (void)number;
  (void)before;
#endif
}

} // namespace ptzhost
