#include "sink_line.h"

#include "frame_vocabulary.h"

#include <stdexcept>

namespace ptzconsole {

void SinkLine::send(const Frame &frame, Clock::time_point /*now*/) {
  std::string error;
  if (!sink_.send(frame.data(), frame.size(), error))
    throw std::runtime_error(error);
}

std::string SinkLine::describe(const Frame &frame) const {
  return hostcore::meaningOf(frame);
}

// The virtual dome keeps its own clock, which the sink advances.
std::optional<DomeState> SinkLine::dome(int address,
                                        Clock::time_point /*now*/) {
  if (dome_ == nullptr)
    return std::nullopt;
  ptzdome_bus_advance(dome_->bus(), dome_->now());
  DomeState out;
  // A dome that has had no frame yet is at rest where it started.
  const ptzdome_dome *dome =
      ptzdome_bus_find(dome_->bus(), static_cast<std::uint8_t>(address - 1));
  if (dome == nullptr)
    return out;
  const ptzdome_state &state = *ptzdome_dome_state(dome);
  out.pan = state.pan;
  out.tilt = state.tilt;
  out.zoom = state.zoom;
  for (std::size_t i = 0; i < out.aux.size(); ++i)
    out.aux[i] = state.aux[i];
  out.menu = state.menu_open;
  out.moving = state.pan_rate != 0 || state.tilt_rate != 0 ||
               state.zoom_drive != 0 || state.preset_target >= 0;
  return out;
}

} // namespace ptzconsole
