// `ptzhost send HEX`: one raw frame, for what the driver's vocabulary does
// not cover, written to the line as it is given.
#ifndef PTZHOST_SEND_COMMAND_H
#define PTZHOST_SEND_COMMAND_H

#include "bench.h"
#include "frame_vocabulary.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ptzhost {

using hostcore::Frame;

// Reads a frame from hex words ("A0 00 00 02 1C 00 AF", "A00000021C00AF11"),
// two digits a byte: 7 bytes get the checksum added, 8 have it checked;
// the start byte (A0) and the end byte (AF) must be where they belong.
// False with the reason otherwise.
bool readFrame(const std::vector<std::string> &words, Frame &frame,
               std::string &error);

// Sends the frame in options.frame, printed as any other; a frame that
// sets the camera moving is followed by the all-stop, as every run ends.
// Returns the exit status: 2 for a frame that is refused.
int runSend(const Options &options, const Driver &driver,
            const Capabilities &caps, std::ostream &out, std::ostream &errors);

} // namespace ptzhost

#endif
