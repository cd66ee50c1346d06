// The state file: a header line, the endpoint, one line per preset and an
// end line that counts them, so that a file cut short is told from a whole
// one.
#include "state.h"

#include "crypto.h"
#include "tool_rules.h"
#include "whole_file.h"

#include <sstream>
#include <vector>

namespace onvif {
namespace {

// Keeps the device's endpoint, the cameras' endpoints and the preset names in a tab-separated text
// file. formatState and parseState are the two directions of that format, so a change to one needs
// the same change in the other. StateFile loads the text, moving a corrupt file out of the way,
// and saves by replacing the whole file. keepPreset changes a copy, saves it and only then updates
// the state in memory, so a failed save leaves that state as it was.
constexpr std::string_view kHeader = "psp-onvif-state 1";

// Gives one field more than there are tabs and keeps empty ones, so even an empty line has an f[0]
// to look at. "preset", "3", "12" and an empty name still make four fields.
std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t tab = line.find('\t'); tab != std::string::npos;
       tab = line.find('\t', start)) {
    out.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

bool presetLine(const std::vector<std::string> &f, State &state) {
  std::int32_t camera = 0;
  std::int32_t preset = 0;
  if (f.size() != 4 || !common::parseInt32(f[1], camera) ||
      !common::parseInt32(f[2], preset) || !common::isAddress(camera) ||
      preset < 1 || preset > 256)
    return false;
  // emplace refuses a number already present, so a repeated preset makes the file unreadable
  // instead of replacing the first name.
  return state.presets[camera].emplace(preset, f[3]).second;
}

// An empty or repeated endpoint is refused, whereas a preset's name may be empty.
bool cameraLine(const std::vector<std::string> &f, State &state) {
  std::int32_t camera = 0;
  return f.size() == 3 && common::parseInt32(f[1], camera) &&
         common::isAddress(camera) && !f[2].empty() &&
         state.cameraEndpoints.emplace(camera, f[2]).second;
}

} // namespace

// Endpoints already there are kept, so a camera's identity lasts across runs; the result tells
// whether the state changed and needs saving.
bool addCameraEndpoints(State &state, const std::vector<int> &cameras) {
  bool added = false;
  for (const int camera : cameras)
    if (state.cameraEndpoints.count(camera) == 0) {
      state.cameraEndpoints[camera] = crypto::randomUuid();
      added = true;
    }
  return added;
}

// Values go in unescaped, so the format relies on their holding no tab or line break. The end line
// counts presets, not cameras: two presets end in "end", a tab and 2.
std::string formatState(const State &state) {
  std::string out(kHeader);
  out += "\nendpoint\t" + state.endpoint + '\n';
  for (const auto &[camera, endpoint] : state.cameraEndpoints)
    out += "camera\t" + std::to_string(camera) + '\t' + endpoint + '\n';
  std::size_t count = 0;
  for (const auto &[camera, presets] : state.presets)
    for (const auto &[preset, name] : presets) {
      out += "preset\t" + std::to_string(camera) + '\t' +
             std::to_string(preset) + '\t' + name + '\n';
      ++count;
    }
  return out + "end\t" + std::to_string(count) + '\n';
}

// Fills a separate State and hands it over only on success, so a failure leaves the caller's
// untouched. The line number is kept for the error message.
bool parseState(const std::string &text, State &state, std::string &error) {
  State read;
  std::istringstream in(text);
  std::string line;
  int number = 1;
  bool ended = false;
  std::size_t count = 0;
  const auto fail = [&](const char *what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  if (!std::getline(in, line) || line != kHeader)
    return fail("not a state file");
  for (++number; std::getline(in, line); ++number) {
    const std::vector<std::string> f = fields(line);
    if (ended)
      return fail("text after the end line");
    if (f[0] == "endpoint" && f.size() == 2 && read.endpoint.empty() &&
        !f[1].empty())
      read.endpoint = f[1];
    else if (f[0] == "camera" && cameraLine(f, read))
      continue;
    else if (f[0] == "preset" && presetLine(f, read))
      ++count;
    else if (f[0] == "end" && f.size() == 2 && f[1] == std::to_string(count))
      ended = true;
    else
      return fail("unreadable");
  }
  // The last test catches a file that lost just its final newline. The text is not empty here,
  // since the header line matched.
  if (!ended || read.endpoint.empty() || text.back() != '\n')
    return fail("cut short");
  state = std::move(read);
  return true;
}

StateFile::Loaded StateFile::load(State &state, std::string &report) {
  state = State{};
  std::string text;
  std::string error;
  bool missing = false;
  // With no path, or no file there yet, a fresh endpoint is enough to start; other read errors end
  // in Failed, with no endpoint made.
  if (path_.empty() ||
      (!platform::readWholeFile(path_, text, error, &missing) && missing)) {
    state.endpoint = crypto::randomUuid();
    return Loaded::Missing;
  }
  if (!error.empty()) {
    report = error;
    return Loaded::Failed;
  }
  if (parseState(text, state, error))
    return Loaded::Read;
  // Takes the first free name: ".corrupt", then ".corrupt.2", ".corrupt.3". Moving the file keeps
  // a later save from overwriting it.
  setAside_ = path_ + ".corrupt";
  for (int n = 2; platform::fileExists(setAside_); ++n)
    setAside_ = path_ + ".corrupt." + std::to_string(n);
  std::string moveError;
  if (!platform::renameFile(path_, setAside_, moveError)) {
    report =
        path_ + ": corrupt (" + error + ") and not set aside: " + moveError;
    return Loaded::Failed;
  }
  report = path_ + ": corrupt (" + error + "); set aside as " + setAside_ +
           ", starting without its presets";
  state = State{};
  state.endpoint = crypto::randomUuid();
  return Loaded::SetAside;
}

// An empty path counts as saved, and the state then lives in memory only.
bool StateFile::save(const State &state, std::string &error) const {
  return path_.empty() ||
         platform::replaceWholeFile(path_, formatState(state), error);
}

bool keepPreset(const StateFile &file, State &state, int camera, int number,
                bool stored, const std::optional<std::string> &name,
                std::string &error, std::optional<std::string> *before) {
  // Taken before the change, and filled in even if the save then fails, so a caller can tell the
  // earlier name from no preset at all.
  if (before != nullptr) {
    *before = std::nullopt;
    if (const auto kept = state.presets.find(camera);
        kept != state.presets.end())
      if (const auto found = kept->second.find(number);
          found != kept->second.end())
        *before = found->second;
  }
  State next = state;
  if (stored) {
    // Without a name, a preset already there keeps its own and a new one gets an empty name.
    std::string &kept = next.presets[camera][number];
    if (name)
      kept = *name;
  } else {
    next.presets[camera].erase(number);
    // A camera without presets is dropped from the map; this also removes the entry that the
    // lookup above may have just created.
    if (next.presets[camera].empty())
      next.presets.erase(camera);
  }
  if (!file.save(next, error))
    return false;
  state = std::move(next);
  return true;
}

// An empty folder gives an empty path, which load and save take as having no file.
std::string defaultStatePath(const char *xdgStateHome, const char *home) {
  const std::string folder = common::stateFolder(xdgStateHome, home);
  return folder.empty() ? folder : folder + "/onvif.state";
}

} // namespace onvif
