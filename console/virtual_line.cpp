/*
 * Plays frames into a bus of simulated domes and reads a dome's state back. Frames and reads share
 * one time scale, milliseconds since the line's origin.
 */
#include "virtual_line.h"

#include <new>

namespace ptzconsole {

std::string frameMeaning(const Frame &frame) {
  ptzdome_command command{};
  ptzdome_decode(frame.data(), &command);
  return command.meaning;
}

VirtualLine::VirtualLine(Clock::time_point origin)
    : origin_(origin), bus_(ptzdome_bus_new(-1)) {
  if (bus_ == nullptr)
    throw std::bad_alloc();
}

VirtualLine::~VirtualLine() { ptzdome_bus_free(bus_); }

std::int64_t VirtualLine::milliseconds(Clock::time_point now) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - origin_)
      .count();
}

void VirtualLine::send(const Frame &frame, Clock::time_point now) {
  ptzdome_bus_apply(bus_, frame.data(), milliseconds(now));
}

std::string VirtualLine::describe(const Frame &frame) const {
  return frameMeaning(frame);
}

std::optional<DomeState> VirtualLine::dome(int address, Clock::time_point now) {
  // Brings the bus up to `now` before the lookup, so that the state read is not that of the last
  // frame. The bus counts from 0: address 1 is looked up as 0.
  ptzdome_bus_advance(bus_, milliseconds(now));
  DomeState out;
  // A dome that has had no frame yet is at rest where it started.
  const ptzdome_dome *dome =
      ptzdome_bus_find(bus_, static_cast<std::uint8_t>(address - 1));
  if (dome == nullptr)
    return out;
  const ptzdome_state &state = *ptzdome_dome_state(dome);
  out.pan = state.pan;
  out.tilt = state.tilt;
  out.zoom = state.zoom;
  for (std::size_t i = 0; i < out.aux.size(); ++i)
    out.aux[i] = state.aux[i];
  out.menu = state.menu_open;
  // A preset target of 0 or more counts as moving even with every rate at zero.
  out.moving = state.pan_rate != 0 || state.tilt_rate != 0 ||
               state.zoom_drive != 0 || state.preset_target >= 0;
  return out;
}

} // namespace ptzconsole
