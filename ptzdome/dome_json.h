// The virtual dome's events as JSON objects, for ptzdome --json and for any
// program that shows the dome (a web page, a test).
#ifndef PTZDOME_DOME_JSON_H
#define PTZDOME_DOME_JSON_H

#include "ptzdome.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace ptzdome {

// {"kind": "motion", "meaning": "pan right 28", "pan": 1, "pan_speed": 28,
//  ...} with the fields of the kind: motion and stop the axes and lens,
// presets "preset", auxiliaries "aux", unknown commands none beyond these.
nlohmann::json command(const ptzdome_command &command);

// Positions in degrees and percent, rates in degrees per second, the
// auxiliary outputs as an array of 8, the stored presets by number.
nlohmann::json state(const ptzdome_dome &dome);

// {"event": "frame", "bytes": "A0 ...", "address": N, "command": {...},
//  "dome": {...}}; dome is null when no dome answered the address. N is the
// configured address, the wire address plus 1.
nlohmann::json frameEvent(const std::uint8_t *frame, const ptzdome_dome *dome);

// {"event": "rejected", "bytes": "12 34", "reason": "no start byte"}.
nlohmann::json rejectEvent(const std::uint8_t *bytes, std::size_t count,
                           ptzdome_reject reason);

} // namespace ptzdome

#endif
