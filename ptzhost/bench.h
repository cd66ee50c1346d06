// The bench host's subcommands, each a module over the session pieces:
// `info`, `ports` and the default, sending commands. Each returns the exit
// status.
#ifndef PTZHOST_BENCH_H
#define PTZHOST_BENCH_H

#include "capabilities.h"
#include "driver_loader.h"
#include "options.h"
#include "serial_port.h"

#include <ostream>
#include <string>

namespace ptzhost {

// The host core's pieces are this program's vocabulary.
using namespace hostcore;
using platform::describeLineSettings;
using platform::LineSettings;
using platform::parseLineSettings;

// Loads the driver named by the options (or the default) and reads its
// capabilities document; prints the error and returns false otherwise.
bool loadDriver(const Options &options, Driver &driver, Capabilities &caps,
                std::ostream &errors);

// The configured address the options name, else the document's default.
int initialAddress(const Options &options, const Capabilities &caps);

// With --device, ends with the reminder that a dome never answers.
int runInfo(const Options &options, const Driver &driver,
            const Capabilities &caps, std::ostream &out);

// Lists the serial ports for --device; needs no driver.
int runPorts(std::ostream &out);

int runCommands(const Options &options, const Driver &driver,
                const Capabilities &caps, std::ostream &out,
                std::ostream &errors);

} // namespace ptzhost

#endif
