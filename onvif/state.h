// What the front end keeps across restarts: its discovery endpoint (a
// device's identity must not change) and, per camera, the presets stored
// through it with their names. Written atomically after every change, so
// that neither a restart nor a crash loses any of it.
#ifndef PSP_ONVIF_STATE_H
#define PSP_ONVIF_STATE_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace onvif {

struct State {
  std::string endpoint; // "urn:uuid:..."; made on first start
  // camera address -> the endpoint of its own device, made on the first
  // start that serves it so
  std::map<int, std::string> cameraEndpoints;
  // camera address -> preset number -> name ("" when none was given)
  std::map<int, std::map<int, std::string>> presets;
};

std::string formatState(const State &state);
// Gives each camera that has none an endpoint of its own; true when any
// was made, so that the state is to be saved.
bool addCameraEndpoints(State &state, const std::vector<int> &cameras);
// False with the line number for anything that formatState did not write
// whole.
bool parseState(const std::string &text, State &state, std::string &error);

class StateFile {
public:
  // An empty path keeps the state in memory only.
  explicit StateFile(std::string path) : path_(std::move(path)) {}

  enum class Loaded {
    Read,     // the file's state
    Missing,  // no file yet: a new state
    SetAside, // corrupt: renamed to setAside(), reported; a new state
    Failed,   // could not be read or set aside: do not start over it
  };
  // Reads the state. A new state gets a fresh endpoint. `report` says what
  // happened for every outcome but Read and Missing.
  Loaded load(State &state, std::string &report);

  // Writes a temporary file beside the state file, flushes it to the disk,
  // renames it over the file and flushes the folder. The folder is made
  // (owner only) when missing. False with the reason; the old file stays.
  bool save(const State &state, std::string &error) const;

  const std::string &path() const { return path_; }
  // Where the last corrupt file went.
  const std::string &setAside() const { return setAside_; }

private:
  std::string path_;
  std::string setAside_;
};

// Camera's preset `number` kept as stored, with `name` (none: the name it
// had, or none), or forgotten when `stored` is false; saved first, so that
// the state changes only once the file has. `before`, if given, is what it
// was (none: not stored), to put back. False with the reason.
bool keepPreset(const StateFile &file, State &state, int camera, int number,
                bool stored, const std::optional<std::string> &name,
                std::string &error,
                std::optional<std::string> *before = nullptr);

// $XDG_STATE_HOME/ptzhost/onvif.state, else
// $HOME/.local/state/ptzhost/onvif.state; empty when neither is set.
std::string defaultStatePath(const char *xdgStateHome, const char *home);

} // namespace onvif

#endif
