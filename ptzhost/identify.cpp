// ptzhost identify: each address in turn gets a small pan right and back,
// so that an installer watching the domes sees which one answers to it; at
// each rate of --rates in turn; with --ask, what the installer saw becomes
// the bus map.
#include "identify.h"

#include "bench_line.h"
#include "bus_map.h"
#include "stop_signal.h"
#include "terminal.h"
#include "test_limits.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>

namespace ptzhost {
namespace {

// The nudge: far enough to see from the ground, short enough to come back
// to where it was.
constexpr std::int32_t kNudgeSpeed = 3000;       // host units, as `move` takes
constexpr std::chrono::milliseconds kNudge{400}; // each way

Command step(Op op, std::int32_t a, int address) {
  Command c;
  c.op = op;
  c.a = a;
  c.where = "address " + std::to_string(address);
  return c;
}

// Right, back, the all-stop, then the pause: Interrupted when a stop
// signal ended a wait, else why the driver or the line failed.
Answer nudge(Session &session, int address, std::int32_t pause) {
  std::string error;
  if (!session.selectAddress(address, error))
    return {Status::UnknownCamera, 0, error, {}};
  const auto each =
      static_cast<std::int32_t>(common::shortenedForTests(kNudge).count());
  const Command steps[] = {
      step(Op::Move, kNudgeSpeed, address),
      step(Op::Wait, each, address),
      step(Op::Move, -kNudgeSpeed, address),
      step(Op::Wait, each, address),
      step(Op::Stop, 0, address),
      step(Op::Wait, pause, address),
  };
  for (const Command &c : steps)
    if (Answer answer = session.run(c); answer.status != Status::Done)
      return answer;
  return {};
}

// The installer's answers, a line at a time from standard input, whatever
// it is (a terminal, a pipe); a stop signal ends the wait.
class Answers {
public:
  // False at the end of input or after a stop signal.
  bool next(std::string &line) {
    for (;;) {
      const std::size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        return true;
      }
      char buffer[256];
      const long n = platform::RawTerminal::read(buffer, sizeof buffer, -1);
      if (n < 0 || platform::stopSignal() != 0)
        return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

private:
  std::string pending_;
};

bool yes(std::string answer) {
  std::transform(answer.begin(), answer.end(), answer.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return answer == "y" || answer == "yes";
}

// A scan of the bus: the passes over the addresses, the questions and
// what they taught.
class Scan {
public:
  Scan(const Options &options, const Capabilities &caps, const Driver &driver,
       std::ostream &out, std::ostream &errors)
      : options_(options), args_(options.identify), caps_(caps),
        driver_(driver), out_(out), errors_(errors) {}

  // The map as it stands, written anew; false with the error said.
  bool save() {
    std::string error;
    if (args_.map.empty() ||
        writeBusMap(args_.map, options_.device, found_, error))
      return true;
    errors_ << "ptzhost identify: " << error << "\n";
    return false;
  }

  // One pass over the addresses on a line at these settings (the line
  // opened for it and closed after it, with the all-stop); false when the
  // scan is to end, with status set.
  bool pass(const LineSettings &settings, bool withRate, bool last,
            int &status);

  // What was found, and a warning when domes answered at several rates.
  void report() const;

private:
  // After a nudge: false when the answers ended or the map failed.
  bool ask(const std::string &settings, int address, int &status);

  const Options &options_;
  const IdentifyArguments &args_;
  const Capabilities &caps_;
  const Driver &driver_;
  std::ostream &out_;
  std::ostream &errors_;
  Answers answers_;
  std::vector<FoundDome> found_;
};

bool Scan::ask(const std::string &settings, int address, int &status) {
  std::string answer;
  out_ << "did a dome move? [y/N] " << std::flush;
  if (!answers_.next(answer)) {
    out_ << std::endl;
    if (platform::stopSignal() == 0)
      errors_ << "ptzhost identify: no more answers on standard input: the "
                 "scan ends\n";
    return false;
  }
  if (!yes(answer))
    return true;
  out_ << "its name (Enter for none): " << std::flush;
  std::string name;
  const bool more = answers_.next(name);
  found_.push_back({settings, address, more ? name : std::string()});
  if (!save()) {
    status = kExitFailed;
    return false;
  }
  return more;
}

bool Scan::pass(const LineSettings &settings, bool withRate, bool last,
                int &status) {
  Options at = options_;
  at.line = platform::formatLineSettings(settings);
  BenchLine line(at, caps_);
  if (!line.open(driver_, out_, errors_, status, !withRate))
    return false;
  Session &session = line.session();
  const bool repeat = options_.address != 0;
  const int first = repeat ? options_.address : args_.from;
  const int final = repeat ? options_.address : args_.to;
  bool going = true;
  for (int address = first; going && address <= final; ++address) {
    out_ << (withRate ? std::to_string(settings.baud) + " " : "") << "address "
         << address << std::endl;
    const Answer answer = nudge(session, address, args_.ask ? 0 : args_.pause);
    const bool failed =
        answer.status != Status::Done && answer.status != Status::Interrupted;
    if (failed) {
      if (!session.lineFailed())
        errors_ << "ptzhost identify: " << answer.reason << "\n";
      status = kExitFailed;
    }
    going = answer.status == Status::Done &&
            (!args_.ask || ask(at.line, address, status));
  }
  status = line.end(status, errors_, last || !going);
  return going && status == kExitOk;
}

void Scan::report() const {
  if (!args_.ask)
    return;
  out_ << (found_.empty() ? "found no dome" : "found:") << "\n";
  for (const FoundDome &dome : found_)
    out_ << "  " << dome.settings << " address " << dome.address
         << (dome.name.empty() ? "" : "  " + dome.name) << "\n";
  if (!args_.map.empty())
    out_ << "map: " << args_.map << "\n";
  const auto other = [this](const FoundDome &dome) {
    return dome.settings != found_.front().settings;
  };
  if (std::any_of(found_.begin(), found_.end(), other))
    errors_ << "ptzhost identify: the domes answered at more than one rate; "
               "a bus carries one: set them alike\n";
  out_ << std::flush;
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
  LineSettings settings;
  if (!lineSettings(options, caps, settings, errors))
    return kExitUsage;
  Scan scan(options, caps, driver, out, errors);
  if (!scan.save())
    return kExitUsage;
  const std::vector<int> rates =
      args.rates.empty() ? std::vector<int>{settings.baud} : args.rates;
  const bool repeat = options.address != 0;
  int status = kExitOk;
  for (bool going = true; going;) {
    for (std::size_t i = 0; going && i < rates.size(); ++i) {
      settings.baud = rates[i];
      going = scan.pass(settings, !args.rates.empty(),
                        !repeat && i + 1 == rates.size(), status);
    }
    going = going && repeat;
  }
  scan.report();
  return status;
}

} // namespace ptzhost
