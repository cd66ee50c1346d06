// ptzhost identify: each address in turn gets a small pan right and back,
// so that an installer watching the domes sees which one answers to it.
#include "identify.h"

#include "bench_line.h"
#include "stop_signal.h"

#include <ostream>

namespace ptzhost {
namespace {

// The nudge: far enough to see from the ground, short enough to come back
// to where it was.
constexpr std::int32_t kNudgeSpeed = 3000; // host units, as `move` takes
constexpr std::int32_t kNudgeMs = 400;     // each way

Command step(Op op, std::int32_t a, int address) {
  Command c;
  c.op = op;
  c.a = a;
  c.where = "address " + std::to_string(address);
  return c;
}

// Right, back, the all-stop, then the pause: Stopped when a stop signal
// ended a wait, Failed with the error when the driver or the line failed.
Outcome nudge(Session &session, int address, std::int32_t pause,
              std::string &error) {
  if (!session.selectAddress(address, error))
    return Outcome::Failed;
  const Command steps[] = {
      step(Op::Move, kNudgeSpeed, address),
      step(Op::Wait, kNudgeMs, address),
      step(Op::Move, -kNudgeSpeed, address),
      step(Op::Wait, kNudgeMs, address),
      step(Op::Stop, 0, address),
      step(Op::Wait, pause, address),
  };
  for (const Command &c : steps)
    if (const Outcome outcome = session.run(c, error); outcome != Outcome::Done)
      return outcome;
  return Outcome::Done;
}

} // namespace

int runIdentify(const Options &options, const Driver &driver,
                const Capabilities &caps, std::ostream &out,
                std::ostream &errors) {
  const IdentifyArguments &args = options.identify;
  if (options.hasSettings || !options.script.empty()) {
    errors << "ptzhost identify: takes --address, not --settings or "
              "--script\n";
    return kExitUsage;
  }
  if (args.from > args.to) {
    errors << "ptzhost identify: --from " << args.from << " is after --to "
           << args.to << "\n";
    return kExitUsage;
  }
  int status = kExitOk;
  BenchLine line(options, caps);
  if (!line.open(driver, out, errors, status))
    return status;
  Session &session = line.session();
  const bool repeat = options.address != 0;
  std::string error;
  for (int address = repeat ? options.address : args.from;
       repeat || address <= args.to; address += repeat ? 0 : 1) {
    out << "address " << address << std::endl;
    const Outcome outcome = nudge(session, address, args.pause, error);
    if (outcome == Outcome::Failed) {
      if (!session.lineFailed())
        errors << "ptzhost identify: " << error << "\n";
      status = kExitFailed;
    }
    if (outcome != Outcome::Done)
      break;
  }
  return line.end(status, errors);
}

} // namespace ptzhost
