// The bus monitor's lines, hints and counts.
#include "monitor.h"

#include "ptzdome_text.hpp"
#include "tool_rules.h"

#include <cstdio>
#include <ostream>
#include <utility>

namespace ptzdome {
namespace {

using Clock = std::chrono::steady_clock;

// The rates domes are commonly set to, which the hint suggests.
constexpr int kRates[] = {2400, 4800, 9600, 19200, 38400};

// Three frames' worth of bytes and not one frame among them: at the right
// rate a stray byte or a cut frame happens, this many do not.
constexpr std::size_t kUnframedHint = std::size_t{3} * PTZDOME_FRAME_SIZE;

// Year, month and day of a day counted from 1970-01-01, in the proleptic
// Gregorian calendar (the civil-from-days algorithm).
void civil(long long days, long long &year, unsigned &month, unsigned &day) {
  // Shifts day 0 to 0000-03-01, so that years start in March and the leap day comes last. An input
  // of 0 becomes 719468: era 4, day 135080 of it, year 369, day 306 of that year, month 10 counted
  // from March, which ends as 1 January 1970.
  days += 719468;
  // Rounds down for negative days too, where plain division would round toward zero: -1 gives era
  // -1 and day 146096 of it.
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365, by the rules for 4, 100 and 400 years.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Five months from March hold 153 days (31, 30, 31, 30, 31), and the pattern repeats from
  // August.
  const unsigned shifted = (5 * dayOfYear + 2) / 153; // March is 0
  day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  // January and February end the March year, so they fall in the next calendar year.
  year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

std::string plural(long count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string counted(const char *what, int address, long frames, long rejected) {
  std::string text = std::string(what) + std::to_string(address) + ": " +
                     plural(frames, "frame", "frames");
  if (rejected > 0)
    text += ", " + std::to_string(rejected) + " rejected";
  return text;
}

// The rates to try: the common ones but the monitor's own, with its framing.
std::string otherRates(const platform::LineSettings &line) {
  const std::string framing = std::to_string(line.dataBits) + line.parity +
                              std::to_string(line.stopBits);
  std::string first;
  std::string rest;
  for (int rate : kRates) {
    if (rate == line.baud)
      continue;
    if (first.empty())
      first = std::to_string(rate) + "," + framing;
    else
      rest += (rest.empty() ? "" : ", ") + std::to_string(rate);
  }
  return "--line " + first + (rest.empty() ? "" : " (or " + rest + ")");
}

} // namespace

std::string wallClock(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const long long ms =
      duration_cast<milliseconds>(when.time_since_epoch()).count();
  constexpr long long kDay = 86400000;
  // Rounds down before 1970 as well, so that inDay stays from 0 to 86399999: -1 ms is day -1 at
  // 23:59:59.999.
  const long long days = (ms >= 0 ? ms : ms - kDay + 1) / kDay;
  const long long inDay = ms - days * kDay;
  long long year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil(days, year, month, day);
  char text[96];
  // An inDay of 83676123 prints as 23:14:36.123.
  std::snprintf(text, sizeof text,
                "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year, month,
                day, inDay / 3600000, inDay / 60000 % 60, inDay / 1000 % 60,
                inDay % 1000);
  return text;
}

Monitor::Monitor(const Settings &settings, std::ostream &out, std::ostream *log)
    : settings_(settings), out_(out), log_(log), start_(Clock::now()) {}

void Monitor::print(const std::string &text) {
  // The stamp is made once, so out and log carry the same one. Time since start comes from the
  // steady clock, which setting the system clock does not move; std::endl flushes each line for
  // whoever follows along.
  const std::string stamp =
      settings_.clock
          ? wallClock(std::chrono::system_clock::now()) + "  "
          : ptzdome::stamp(
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::now() - start_)
                    .count());
  out_ << stamp << text << std::endl;
  if (log_ != nullptr)
    *log_ << stamp << text << std::endl;
}

void Monitor::onFrame(void *user, const std::uint8_t *frame) {
  auto &self = *static_cast<Monitor *>(user);
  // A frame counts under the configured address worked out from its address byte. framed() then
  // closes the run of unframed bytes, so a later run can bring the rate hint again.
  ++self.frames_[common::configuredAddress(frame[1])].frames;
  self.framed();
  self.print(ptzdome::addressed(frame) + ptzdome::line(frame, nullptr));
}

void Monitor::onReject(void *user, const std::uint8_t *bytes, std::size_t count,
                       ptzdome_reject reason) {
  auto &self = *static_cast<Monitor *>(user);
  const std::string hex = ptzdome::hex(bytes, count);
  // A D-protocol frame reaches the monitor as a reject but shows that the rate is right, so it
  // calls framed() and returns before the rejected counts and the rate hint.
  if (reason == PTZDOME_REJECT_D_PROTOCOL) {
    ++self.dFrames_[bytes[1]].frames;
    self.framed();
    char meaning[80];
    ptzdome_describe_d_frame(bytes, meaning, sizeof meaning);
    self.print("D-protocol  address " + std::to_string(bytes[1]) + "  " + hex +
               "  " + meaning);
    // Said once in the Monitor's life: framed() resets hinted_ but not this flag.
    if (!std::exchange(self.toldOfD_, true))
      self.print("hint  a host on this bus speaks the D protocol, which "
                 "P-protocol domes ignore; set the host or the dome to the "
                 "other's protocol");
    return;
  }
  // A frame that failed its seal still names the address it was for.
  if (reason != PTZDOME_REJECT_NO_START && count > 1)
    ++self.frames_[common::configuredAddress(bytes[1])].rejected;
  else
    ++self.unaddressed_;
  // Counts bytes, while the rejected fields and unaddressed_ count runs; the summary shows both.
  self.rejectedBytes_ += static_cast<long>(count);
  self.print("rejected  " + hex + "  " + ptzdome_reject_text(reason));
  // Comes after the rejected line, so that a hint it sets off is printed below the bytes that
  // caused it.
  self.unframed(count);
}

void Monitor::lineErrors(long count) {
  if (count <= 0)
    return;
  errorBytes_ += count;
  print("framing errors  " + plural(count, "byte", "bytes") +
        " came with framing or parity errors");
  // No threshold here, unlike unframed(): the first errors bring the hint, unless one was already
  // given since the last frame.
  hint("framing errors");
}

void Monitor::unframed(std::size_t count) {
  // Adds up over successive rejects until framed() sets it to zero.
  unframed_ += count;
  if (unframed_ >= kUnframedHint)
    hint(std::to_string(unframed_) + " bytes and no frame");
}

void Monitor::hint(const std::string &what) {
  if (std::exchange(hinted_, true))
    return;
  print("hint  " + what + ": the bus may be at another rate than " +
        std::to_string(settings_.line.baud) + " baud; try " +
        otherRates(settings_.line));
}

void Monitor::summary() {
  long frames = 0;
  long dFrames = 0;
  // Starts from the runs without an address, so that the total equals the per-address lines plus
  // the "no address" line. Nothing is reset here, so a later summary counts on from the start.
  long rejected = unaddressed_;
  for (const auto &[address, c] : frames_) {
    frames += c.frames;
    rejected += c.rejected;
  }
  for (const auto &[address, c] : dFrames_)
    dFrames += c.frames;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f",
                std::chrono::duration<double>(Clock::now() - start_).count());
  print(std::string("summary  after ") + seconds +
        " s: " + plural(frames, "frame", "frames") + ", " +
        plural(dFrames, "D-protocol frame", "D-protocol frames") + ", " +
        std::to_string(rejected) + " rejected (" +
        plural(rejectedBytes_, "byte", "bytes") + "), " +
        plural(errorBytes_, "byte", "bytes") + " with framing errors");
  for (const auto &[address, c] : frames_)
    print("summary  " + counted("address ", address, c.frames, c.rejected));
  // Only frames is ever raised in dFrames_, so these lines never show a rejected part.
  for (const auto &[address, c] : dFrames_)
    print("summary  " +
          counted("D-protocol address ", address, c.frames, c.rejected));
  if (unaddressed_ > 0)
    print("summary  no address: " + std::to_string(unaddressed_) + " rejected");
}

} // namespace ptzdome
