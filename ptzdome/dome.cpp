// The dome model: a camera that obeys frames and moves with the time it is
// given, and a bus that holds one such camera per address.
#include "ptzdome.h"

#include "speed.h" // the driver's speed tables: the dome moves at their speeds

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Simulates domes without a timer of its own: position changes only when a caller passes in a
// later time. A frame first moves the dome up to its arrival time under the old rates, then
// changes the rates, the preset target, the menu or the outputs for the time that follows. Travel
// to a preset and motion by rates exclude each other, and a target of -1 means no travel. A bus
// makes a dome when the first frame for its address arrives, and owns it until the bus is freed.
struct ptzdome_dome {
  ptzdome_state state;
  ptzdome_preset presets[PTZDOME_PRESETS];
  std::int64_t clock; // milliseconds, the last time given
};

struct ptzdome_bus {
  int address; // -1: every address
  // Held by pointer so that a dome stays where it is when the vector grows; pointers handed to
  // callers remain good until the bus is freed.
  std::vector<std::unique_ptr<ptzdome_dome>> domes;
};

namespace {

constexpr double kFullTurn = 360.0;
constexpr double kZoomMax = 100.0;

double wrapPan(double degrees) {
  // fmod keeps the sign, so -10 stays -10 and becomes 350 below. A tiny negative value plus 360
  // can round to exactly 360, which the last line turns into 0 to keep the range below a full
  // turn.
  double pan = std::fmod(degrees, kFullTurn);
  if (pan < 0)
    pan += kFullTurn;
  return pan >= kFullTurn ? 0.0 : pan;
}

// Table speed of a code in hundredths of a degree per second.
std::int32_t rate(const pelco::SpeedTable &table, int direction,
                  std::uint8_t code) {
  // Codes past the end of the table use its last entry. The direction of -1, 0 or +1 gives the
  // sign, so an axis not asked to move gets rate 0 whatever its code.
  return direction * table[std::min<std::size_t>(code, table.size() - 1)];
}

// Moves value toward target by at most step; true once it is there.
bool approach(double &value, double target, double step) {
  // Landing exactly on the target avoids overshooting and swinging back and forth around it.
  if (std::fabs(target - value) <= step) {
    value = target;
    return true;
  }
  value += target > value ? step : -step;
  return false;
}

// Moves the three axes at once, each at its own rate. An axis that has arrived keeps reporting so
// while the others catch up, and the target is cleared only when all three are there.
void travelToPreset(ptzdome_dome &dome, double seconds) {
  ptzdome_state &s = dome.state;
  const ptzdome_preset &p = dome.presets[s.preset_target];
  // Pan the short way round.
  double delta = std::fmod(p.pan - s.pan + 540.0, kFullTurn) - 180.0;
  // From pan 350 to 10, the line above gives fmod(200, 360) - 180 = 20, a turn to the right
  // through zero; from 10 to 350 it gives -20. Adding 540 keeps the argument of fmod positive for
  // pans within one turn.
  const double panStep = PTZDOME_PRESET_PAN_RATE * seconds;
  bool panDone = true;
  if (std::fabs(delta) <= panStep) {
    s.pan = p.pan;
  } else {
    s.pan = wrapPan(s.pan + (delta > 0 ? panStep : -panStep));
    panDone = false;
  }
  const bool tiltDone =
      approach(s.tilt, p.tilt, PTZDOME_PRESET_TILT_RATE * seconds);
  const bool zoomDone =
      approach(s.zoom, p.zoom, PTZDOME_PRESET_ZOOM_RATE * seconds);
  if (panDone && tiltDone && zoomDone)
    s.preset_target = -1;
}

void advance(ptzdome_dome &dome, std::int64_t now) {
  // A time equal to or before the last one changes nothing, so a clock that steps back cannot move
  // the dome backwards.
  if (now <= dome.clock)
    return;
  const double seconds = static_cast<double>(now - dome.clock) / 1000.0;
  dome.clock = now;
  ptzdome_state &s = dome.state;
  if (s.preset_target >= 0) {
    // The whole interval goes to the travel. Time left over after arrival is dropped, which loses
    // no motion because the rates were zeroed when the travel began.
    travelToPreset(dome, seconds);
    return;
  }
  // Rates are in hundredths of a degree per second: 1200 over 500 ms is 1200 * 0.5 / 100 = 6
  // degrees. Pan wraps round, while tilt and zoom stop at their limits.
  s.pan = wrapPan(s.pan + s.pan_rate * seconds / 100.0);
  s.tilt = std::clamp(s.tilt + s.tilt_rate * seconds / 100.0, PTZDOME_TILT_MIN,
                      PTZDOME_TILT_MAX);
  s.zoom = std::clamp(s.zoom + s.zoom_drive * PTZDOME_ZOOM_RATE * seconds, 0.0,
                      kZoomMax);
}

// Leaves the preset target, the menu and the outputs alone; callers that want to end a travel
// clear the target themselves.
void halt(ptzdome_state &s) {
  s.pan_rate = 0;
  s.tilt_rate = 0;
  s.zoom_drive = 0;
  s.focus = PTZDOME_FOCUS_IDLE;
  s.iris = PTZDOME_IRIS_IDLE;
}

void obey(ptzdome_dome &dome, const ptzdome_command &c) {
  ptzdome_state &s = dome.state;
  switch (c.kind) {
  case PTZDOME_STOP:
    // Ends the motion and lens action a request started; a dome on its
    // way to a preset goes on there.
    halt(s);
    break;
  case PTZDOME_MOTION:
    if (s.menu_open) {
      // In the menu the joystick steps through it and the dome stays put;
      // iris open is the menu's OK, which closes it.
      if (c.iris == PTZDOME_IRIS_OPEN)
        s.menu_open = false;
      break;
    }
    // A motion request replaces the whole previous one: axes it does not name get rate 0, and even
    // a request for the lens alone ends a travel to a preset.
    s.preset_target = -1;
    s.pan_rate = rate(pelco::kPanSpeedTable, c.pan, c.pan_speed);
    s.tilt_rate = rate(pelco::kTiltSpeedTable, c.tilt, c.tilt_speed);
    s.zoom_drive = c.zoom;
    s.focus = c.focus;
    s.iris = c.iris;
    break;
  case PTZDOME_SET_PRESET:
  case PTZDOME_GOTO_PRESET:
    // Tested before the two kinds are told apart, so setting this number opens the menu just as
    // going to it does, and no position is ever stored under it.
    if (c.number == PTZDOME_MENU_PRESET) {
      halt(s);
      s.preset_target = -1;
      s.menu_open = true;
    } else if (c.kind == PTZDOME_SET_PRESET) {
      // Stores the position at the frame's time, even in the middle of a movement.
      dome.presets[c.number] = {true, s.pan, s.tilt, s.zoom};
    } else if (dome.presets[c.number].stored) {
      // Clears the rates so that they do not take effect again on arrival. A preset that was never
      // stored is ignored, and whatever the dome was doing goes on.
      halt(s);
      s.preset_target = c.number;
    }
    break;
  case PTZDOME_SET_AUX:
  case PTZDOME_CLEAR_AUX:
    // Outputs count from 1 in the frame and from 0 in the array; other numbers have no effect.
    if (c.number >= 1 && c.number <= PTZDOME_AUX_OUTPUTS)
      s.aux[c.number - 1] = c.kind == PTZDOME_SET_AUX;
    break;
  case PTZDOME_UNKNOWN:
    break;
  }
}

void appendf(std::string &out, const char *format, double a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a);
  out += buffer;
}

} // namespace

extern "C" {

ptzdome_dome *ptzdome_dome_new(std::uint8_t address, std::int64_t now_ms) {
  auto *dome = new (std::nothrow) ptzdome_dome{};
  if (dome != nullptr) {
    dome->state.address = address;
    // The zeroed state would mean a travel to preset 0, so no travel has to be set explicitly.
    dome->state.preset_target = -1;
    dome->clock = now_ms;
  }
  return dome;
}

void ptzdome_dome_free(ptzdome_dome *dome) { delete dome; }

void ptzdome_dome_advance(ptzdome_dome *dome, std::int64_t now_ms) {
  if (dome != nullptr)
    advance(*dome, now_ms);
}

bool ptzdome_dome_apply(ptzdome_dome *dome, const std::uint8_t *frame,
                        std::int64_t now_ms) {
  if (dome == nullptr || frame == nullptr)
    return false;
  // Must come before obey: otherwise the new rates would also apply to the time before the frame.
  // It runs for frames to other addresses too, since time passes for this dome all the same.
  advance(*dome, now_ms);
  ptzdome_command command;
  ptzdome_decode(frame, &command);
  if (command.address != dome->state.address)
    return false;
  obey(*dome, command);
  // Counts each frame addressed to this dome, including unknown commands and ones that had no
  // effect.
  ++dome->state.frames;
  return true;
}

const ptzdome_state *ptzdome_dome_state(const ptzdome_dome *dome) {
  return dome != nullptr ? &dome->state : nullptr;
}

bool ptzdome_dome_preset(const ptzdome_dome *dome, int number,
                         ptzdome_preset *out) {
  // The range is checked before the array is read. out may be null when the caller only asks
  // whether the preset is stored.
  if (dome == nullptr || number < 0 || number >= PTZDOME_PRESETS ||
      !dome->presets[number].stored)
    return false;
  if (out != nullptr)
    *out = dome->presets[number];
  return true;
}

std::size_t ptzdome_describe_state(const ptzdome_state *s, char *text,
                                   std::size_t size) {
  std::string out;
  appendf(out, "pan %.2f", s->pan);
  appendf(out, ", tilt %.2f", s->tilt);
  appendf(out, ", zoom %.0f%%", s->zoom);
  if (s->pan_rate != 0) {
    out += s->pan_rate > 0 ? ", panning right" : ", panning left";
    appendf(out, " %.2f/s", std::abs(s->pan_rate) / 100.0);
  }
  if (s->tilt_rate != 0) {
    out += s->tilt_rate > 0 ? ", tilting up" : ", tilting down";
    appendf(out, " %.2f/s", std::abs(s->tilt_rate) / 100.0);
  }
  if (s->zoom_drive != 0)
    out += s->zoom_drive > 0 ? ", zooming tele" : ", zooming wide";
  if (s->focus != PTZDOME_FOCUS_IDLE)
    out += std::string(", focus ") + ptzdome_focus_name(s->focus);
  if (s->iris != PTZDOME_IRIS_IDLE)
    out += std::string(", iris ") + ptzdome_iris_name(s->iris);
  if (s->preset_target >= 0)
    out += ", going to preset " + std::to_string(s->preset_target);
  // Outputs 1 and 3 switched on give ", aux 1+3 on"; with none on, the part is left out.
  std::string aux;
  for (int i = 0; i < PTZDOME_AUX_OUTPUTS; ++i)
    if (s->aux[i])
      aux += (aux.empty() ? "" : "+") + std::to_string(i + 1);
  if (!aux.empty())
    out += ", aux " + aux + " on";
  if (s->menu_open)
    out += ", menu open";
  if (size > 0)
    std::snprintf(text, size, "%s", out.c_str());
  // The full length even when the text was cut, so a result of size or more tells the caller that
  // the buffer was too small.
  return out.size();
}

std::size_t ptzdome_format_line(const std::uint8_t *frame,
                                const ptzdome_state *state, char *text,
                                std::size_t size) {
  // Three characters a byte is an exact fit: two digits and a space each, with the terminating
  // zero in place of the last space.
  char hex[3 * PTZDOME_FRAME_SIZE];
  ptzdome_format_hex(frame, PTZDOME_FRAME_SIZE, hex, sizeof hex);
  ptzdome_command command;
  ptzdome_decode(frame, &command);
  std::string line = std::string(hex) + "  " + command.meaning;
  if (state != nullptr) {
    char described[256];
    ptzdome_describe_state(state, described, sizeof described);
    // Addresses count from 0 in the frame and from 1 in the text, so address 0 is shown as dome 1.
    line += "  | dome " + std::to_string(state->address + 1) + ": " + described;
  }
  if (size > 0)
    std::snprintf(text, size, "%s", line.c_str());
  return line.size();
}

ptzdome_bus *ptzdome_bus_new(int address) {
  auto *bus = new (std::nothrow) ptzdome_bus{};
  if (bus != nullptr)
    bus->address = address;
  return bus;
}

void ptzdome_bus_free(ptzdome_bus *bus) { delete bus; }

ptzdome_dome *ptzdome_bus_find(const ptzdome_bus *bus, std::uint8_t address) {
  if (bus == nullptr)
    return nullptr;
  for (const auto &dome : bus->domes)
    if (dome->state.address == address)
      return dome.get();
  return nullptr;
}

ptzdome_dome *ptzdome_bus_apply(ptzdome_bus *bus, const std::uint8_t *frame,
                                std::int64_t now_ms) {
  if (bus == nullptr || frame == nullptr)
    return nullptr;
  const std::uint8_t address = frame[1];
  if (bus->address >= 0 && bus->address != address)
    return nullptr;
  ptzdome_dome *dome = ptzdome_bus_find(bus, address);
  if (dome == nullptr) {
    // The new dome's clock starts at this frame's time, so it has no earlier time to catch up on.
    dome = ptzdome_dome_new(address, now_ms);
    if (dome == nullptr)
      return nullptr;
    try {
      bus->domes.emplace_back(dome);
    } catch (...) { // no exception crosses the C interface
      // If the vector could not grow, no unique_ptr has taken the dome yet, so it is freed here.
      ptzdome_dome_free(dome);
      return nullptr;
    }
  }
  ptzdome_dome_apply(dome, frame, now_ms);
  return dome;
}

void ptzdome_bus_advance(ptzdome_bus *bus, std::int64_t now_ms) {
  if (bus != nullptr)
    for (const auto &dome : bus->domes)
      advance(*dome, now_ms);
}

std::size_t ptzdome_bus_count(const ptzdome_bus *bus) {
  return bus != nullptr ? bus->domes.size() : 0;
}

ptzdome_dome *ptzdome_bus_dome(const ptzdome_bus *bus, std::size_t index) {
  // Domes are numbered in the order their first frames came, not by address. The bus keeps
  // ownership of the one returned.
  return bus != nullptr && index < bus->domes.size() ? bus->domes[index].get()
                                                     : nullptr;
}

} // extern "C"
