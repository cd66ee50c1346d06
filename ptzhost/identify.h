// `ptzhost identify [--from N] [--to N] [--address N]`: finding a dome whose
// address is unknown, by nudging one address after another.
#ifndef PTZHOST_IDENTIFY_H
#define PTZHOST_IDENTIFY_H

#include "bench.h"

#include <iosfwd>

namespace ptzhost {

// Nudges --from to --to, or --address until stopped; ends with the safety
// rule. Returns the exit status (128+N after stop signal N).
int runIdentify(const Options &options, const Driver &driver,
                const Capabilities &caps, std::ostream &out,
                std::ostream &errors);

} // namespace ptzhost

#endif
