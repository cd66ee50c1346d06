// Building the virtual dome's JSON events.
#include "dome_json.h"
#include "ptzdome_text.hpp"

#include <cmath>
#include <string>

namespace ptzdome {
namespace {

// Hundredths are the model's resolution.
double rounded(double value) { return std::round(value * 100.0) / 100.0; }

} // namespace

nlohmann::json command(const ptzdome_command &c) {
  nlohmann::json out = {{"kind", ptzdome_kind_name(c.kind)},
                        {"meaning", c.meaning}};
  // The kind decides which keys exist, so a reader should look at "kind" before asking for
  // "preset" or "aux". There is no default case: each enumerator is listed.
  switch (c.kind) {
  // A stop carries the same keys as a motion, so both can be read alike.
  case PTZDOME_STOP:
  case PTZDOME_MOTION:
    out["pan"] = c.pan;
    out["pan_speed"] = c.pan_speed;
    out["tilt"] = c.tilt;
    out["tilt_speed"] = c.tilt_speed;
    out["zoom"] = c.zoom;
    out["focus"] = ptzdome_focus_name(c.focus);
    out["iris"] = ptzdome_iris_name(c.iris);
    break;
  case PTZDOME_SET_PRESET:
  case PTZDOME_GOTO_PRESET:
    out["preset"] = c.number;
    break;
  case PTZDOME_SET_AUX:
  case PTZDOME_CLEAR_AUX:
    out["aux"] = c.number;
    break;
  case PTZDOME_UNKNOWN:
    break;
  }
  return out;
}

nlohmann::json state(const ptzdome_dome &dome) {
  const ptzdome_state &s = *ptzdome_dome_state(&dome);
  nlohmann::json aux = nlohmann::json::array();
  // Index 0 of the array is output 1.
  for (bool on : s.aux)
    aux.push_back(on);
  // Keyed by the preset number as text, since JSON keys are strings; presets that were never
  // stored simply have no key.
  nlohmann::json presets = nlohmann::json::object();
  for (int n = 0; n < PTZDOME_PRESETS; ++n) {
    ptzdome_preset p;
    if (ptzdome_dome_preset(&dome, n, &p))
      presets[std::to_string(n)] = {{"pan", rounded(p.pan)},
                                    {"tilt", rounded(p.tilt)},
                                    {"zoom", rounded(p.zoom)}};
  }
  // Rates turn from hundredths into degrees per second, so 1200 gives 12.0. Both arms of
  // preset_target are wrapped in json because an int and nullptr have no common type.
  return {
      {"address", s.address + 1},
      {"pan", rounded(s.pan)},
      {"tilt", rounded(s.tilt)},
      {"zoom", rounded(s.zoom)},
      {"pan_rate", s.pan_rate / 100.0},
      {"tilt_rate", s.tilt_rate / 100.0},
      {"zoom_drive",
       s.zoom_drive > 0 ? "tele" : (s.zoom_drive < 0 ? "wide" : "held")},
      {"focus", ptzdome_focus_name(s.focus)},
      {"iris", ptzdome_iris_name(s.iris)},
      {"aux", aux},
      {"menu_open", s.menu_open},
      {"preset_target", s.preset_target >= 0 ? nlohmann::json(s.preset_target)
                                             : nlohmann::json(nullptr)},
      {"presets", presets},
      {"frames", s.frames},
  };
}

// Decodes the frame afresh but does not apply it: the caller applies it first, as Printer::onFrame
// does, so that "dome" shows the state after the command.
nlohmann::json frameEvent(const std::uint8_t *frame, const ptzdome_dome *dome) {
  ptzdome_command c;
  ptzdome_decode(frame, &c);
  return {{"event", "frame"},
          {"bytes", ptzdome::hex(frame, PTZDOME_FRAME_SIZE)},
          {"address", c.address + 1},
          {"command", command(c)},
          {"dome", dome != nullptr ? state(*dome) : nlohmann::json(nullptr)}};
}

// Printer::lineErrors prints the same event name with a "count" in place of "bytes".
nlohmann::json rejectEvent(const std::uint8_t *bytes, std::size_t count,
                           ptzdome_reject reason) {
  return {{"event", "rejected"},
          {"bytes", ptzdome::hex(bytes, count)},
          {"reason", ptzdome_reject_text(reason)}};
}

} // namespace ptzdome
