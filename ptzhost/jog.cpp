// ptzhost jog: keys become the bench host's own commands (move, focus,
// goto, press ...), checked as any command is; a motion lasts a lease that
// the terminal's repeat of a held key renews, so letting go stops it.
#include "jog.h"

#include "bench_line.h"
#include "ptzdome_text.hpp"
#include "stop_signal.h"
#include "terminal.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <vector>

namespace ptzhost {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The pan and tilt speeds that [ and ] step through, in the host units
// that `move` takes.
constexpr std::int32_t kSpeeds[] = {100, 300, 600, 1200, 2500, 5000, 8000};
constexpr std::size_t kFirstSpeed = 3;
// Terminals wait about half a second before they repeat a held key: the
// first key of a motion holds it at least this long, so that holding the
// key moves without a stop before the repeats begin.
constexpr milliseconds kRepeatDelay{600};
// How long a lone ESC may wait for the rest of an escape sequence.
constexpr int kSequenceWaitMs = 50;
constexpr std::size_t kMaxDigits = 6;
constexpr char kEscape = '\x1b';

enum class Key { Up, Down, Right, Left, Escape, Char };

struct KeyPress {
  Key key;
  char c;
};

// Cuts the bytes from the terminal into keys. The arrows come as ESC [ X
// or ESC O X (with modifiers ESC [ 1 ; 2 X); other escape sequences are
// passed over; one cut off by the end of a read waits for the next.
class KeyReader {
public:
  void feed(const char *bytes, std::size_t count, std::vector<KeyPress> &out) {
    pending_.append(bytes, count);
    std::size_t at = 0;
    while (at < pending_.size()) {
      const std::size_t used = take(at, out);
      if (used == 0)
        break;
      at += used;
    }
    pending_.erase(0, at);
  }
  // Nothing followed in time: what waits is a lone ESC.
  void timeOut(std::vector<KeyPress> &out) {
    if (!pending_.empty())
      out.push_back({Key::Escape, kEscape});
    pending_.clear();
  }
  bool waiting() const { return !pending_.empty(); }

private:
  // The key at `at`, and the bytes it used; 0 when it is not complete yet.
  std::size_t take(std::size_t at, std::vector<KeyPress> &out) const {
    const std::string_view rest = std::string_view(pending_).substr(at);
    if (rest[0] != kEscape) {
      out.push_back({Key::Char, rest[0]});
      return 1;
    }
    if (rest.size() < 2)
      return 0;
    if (rest[1] != '[' && rest[1] != 'O') {
      out.push_back({Key::Escape, kEscape});
      return 1;
    }
    std::size_t end = 2; // past the parameters, at the final byte
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '?')
      ++end;
    if (end == rest.size())
      return 0;
    constexpr Key kArrows[] = {Key::Up, Key::Down, Key::Right, Key::Left};
    if (rest[end] >= 'A' && rest[end] <= 'D')
      out.push_back({kArrows[rest[end] - 'A'], rest[end]});
    return end + 1;
  }

  std::string pending_;
};

// What a key keeps going while it is held.
enum class Motion {
  None,
  Up,
  Down,
  Right,
  Left,
  Tele,
  Wide,
  Near,
  Far,
  Open,
  Close
};

bool isArrow(Motion m) {
  return m == Motion::Up || m == Motion::Down || m == Motion::Right ||
         m == Motion::Left;
}

std::vector<std::string> motionWords(Motion m, std::int32_t speed) {
  const std::string s = std::to_string(speed);
  switch (m) {
  case Motion::Up:
    return {"move", "0", s, "0"};
  case Motion::Down:
    return {"move", "0", "-" + s, "0"};
  case Motion::Right:
    return {"move", s, "0", "0"};
  case Motion::Left:
    return {"move", "-" + s, "0", "0"};
  case Motion::Tele:
    return {"move", "0", "0", "1"};
  case Motion::Wide:
    return {"move", "0", "0", "-1"};
  case Motion::Near:
    return {"focus", "1"};
  case Motion::Far:
    return {"focus", "-1"};
  case Motion::Open:
    return {"iris", "-1"};
  case Motion::Close:
    return {"iris", "1"};
  case Motion::None:
    break;
  }
  return {"stop"};
}

Motion motionOf(const KeyPress &k) {
  switch (k.key) {
  case Key::Up:
    return Motion::Up;
  case Key::Down:
    return Motion::Down;
  case Key::Right:
    return Motion::Right;
  case Key::Left:
    return Motion::Left;
  case Key::Escape:
    return Motion::None;
  case Key::Char:
    break;
  }
  constexpr std::pair<char, Motion> kLetters[] = {
      {'+', Motion::Tele}, {'=', Motion::Tele}, {'-', Motion::Wide},
      {'n', Motion::Near}, {'f', Motion::Far},  {'o', Motion::Open},
      {'c', Motion::Close}};
  for (const auto &[letter, motion] : kLetters)
    if (k.c == letter)
      return motion;
  return Motion::None;
}

// The keys' effects on the camera, and the status line.
class Jog {
public:
  Jog(const Options &options, const Capabilities &caps, Session &session,
      std::ostream &out)
      : caps_(caps), session_(session), out_(out), lease_(options.lease),
        camera_(options.hasSettings
                    ? std::string("--settings")
                    : std::to_string(initialAddress(options, caps))) {
    for (const Button &b : caps.buttons)
      if (b.hasChecked)
        toggles_.push_back({b.id, b.checked});
    session.onFrame = [this](const SentFrame &frame) { sent(frame); };
  }

  // False when the key asks to leave.
  bool handle(const KeyPress &k, Clock::time_point now);
  // The motion under way ends when its lease has run out.
  void expire(Clock::time_point now) {
    if (motion_ != Motion::None && now >= deadline_)
      stop();
  }
  // Milliseconds until the lease runs out; -1 without a motion.
  int timeout(Clock::time_point now) const {
    if (motion_ == Motion::None)
      return -1;
    const auto left = std::chrono::ceil<milliseconds>(deadline_ - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
  }
  // Leaves with the all-stop, unless it was the last frame already.
  void leave() {
    if (!lastWasStop_)
      run({"stop"});
  }
  void draw() const;

private:
  struct Toggle {
    std::string id;
    bool on;
  };

  bool run(const std::vector<std::string> &words);
  void sent(const SentFrame &frame);
  void start(Motion m, Clock::time_point now);
  void stop() {
    motion_ = Motion::None;
    run({"stop"});
  }
  void changeSpeed(int step);
  void preset(const char *command);
  void toggle(char digit);

  const Capabilities &caps_;
  Session &session_;
  std::ostream &out_;
  milliseconds lease_;
  std::string camera_;
  std::vector<Toggle> toggles_;
  Motion motion_ = Motion::None;
  Clock::time_point deadline_;
  std::size_t speed_ = kFirstSpeed;
  std::string number_;   // a preset number being typed
  bool auxNext_ = false; // 'a' waits for the output's number
  std::string lastFrame_ = "no frame yet";
  bool lastWasStop_ = false;
  std::string message_;
};

// Runs the words as the bench host's commands, checked as any are; the
// driver's or the checks' refusal is shown on the status line.
bool Jog::run(const std::vector<std::string> &words) {
  std::vector<std::string> problems;
  const std::vector<Command> commands = parseArguments(words, caps_, problems);
  std::string error;
  for (const Command &c : commands)
    if (session_.run(c, error) != Outcome::Done)
      problems.push_back(error);
  if (problems.empty())
    return true;
  // "argument 1: preset 300 is ...": the key, not an argument, gave it.
  message_ = problems.front().substr(problems.front().find(": ") + 2);
  return false;
}

void Jog::sent(const SentFrame &frame) {
  lastFrame_ = ptzdome_text::hex(frame.bytes, frame.count);
  if (frame.count != PTZDOME_FRAME_SIZE)
    return;
  ptzdome_command command;
  lastWasStop_ = ptzdome_decode(frame.bytes, &command) == PTZDOME_STOP;
  lastFrame_ += std::string("  ") + command.meaning;
}

// A key of a motion: the same one again is the terminal's repeat and
// renews the lease; another starts its own motion.
void Jog::start(Motion m, Clock::time_point now) {
  if (m == motion_) {
    deadline_ = now + lease_;
    return;
  }
  motion_ = m;
  deadline_ = now + std::max(lease_, kRepeatDelay);
  if (!run(motionWords(m, kSpeeds[speed_])))
    motion_ = Motion::None;
}

void Jog::changeSpeed(int step) {
  const auto last = static_cast<int>(std::size(kSpeeds)) - 1;
  speed_ = static_cast<std::size_t>(
      std::clamp(static_cast<int>(speed_) + step, 0, last));
  if (isArrow(motion_)) // on at the new speed
    run(motionWords(motion_, kSpeeds[speed_]));
}

void Jog::preset(const char *command) {
  if (number_.empty()) {
    message_ = "type the preset's number first";
    return;
  }
  run({command, number_});
  number_.clear();
}

void Jog::toggle(char digit) {
  const auto index = static_cast<std::size_t>(digit - '1');
  if (digit < '1' || index >= toggles_.size()) {
    message_ = "a takes 1 to " + std::to_string(toggles_.size());
    return;
  }
  Toggle &t = toggles_[index];
  if (run({t.on ? "release" : "press", t.id}))
    t.on = !t.on;
}

bool Jog::handle(const KeyPress &k, Clock::time_point now) {
  message_.clear();
  if (auxNext_) { // the output's number, or any other key as it is
    auxNext_ = false;
    if (k.key == Key::Char && k.c >= '0' && k.c <= '9') {
      toggle(k.c);
      return true;
    }
  }
  if (const Motion m = motionOf(k); m != Motion::None) {
    start(m, now);
    return true;
  }
  if (k.key == Key::Escape) {
    number_.clear();
    return true;
  }
  if (k.c >= '0' && k.c <= '9' && number_.size() < kMaxDigits)
    number_ += k.c;
  else if (k.c == '\x7f' || k.c == '\b')
    number_.erase(number_.empty() ? 0 : number_.size() - 1);
  else if (k.c == '[' || k.c == ']')
    changeSpeed(k.c == ']' ? 1 : -1);
  else if (k.c == 'g' || k.c == 's')
    preset(k.c == 'g' ? "goto" : "set");
  else if (k.c == 'a')
    auxNext_ = true;
  else if (k.c == ' ')
    stop();
  // q, Ctrl-C and Ctrl-D leave.
  return k.c != 'q' && k.c != '\x03' && k.c != '\x04';
}

void Jog::draw() const {
  std::string line = "camera " + camera_ + "  speed " +
                     std::to_string(kSpeeds[speed_]) + "  " + lastFrame_;
  if (!number_.empty())
    line += "  preset " + number_ + "_";
  if (auxNext_)
    line += "  aux _";
  if (!message_.empty())
    line += "  " + message_;
  // One line: a longer one would wrap, and \r would go back to its end.
  const int columns = platform::RawTerminal::columns();
  if (columns > 1 && line.size() >= static_cast<std::size_t>(columns))
    line.resize(static_cast<std::size_t>(columns) - 1);
  out_ << "\r" << line << "\x1b[K" << std::flush;
}

const char *const kKeys =
    "arrows pan/tilt, + - zoom, n f focus, o c iris, [ ] speed, N g / N s "
    "preset N, a N aux, space stop, q quit";

// Reads keys until one asks to leave, the input ends, a stop signal comes
// in or the line fails; the lease ends a motion between keys.
void readKeys(Jog &jog, const Session &session) {
  KeyReader reader;
  std::vector<KeyPress> keys;
  char buffer[64];
  for (bool going = true; going && !session.lineFailed();) {
    int wait = jog.timeout(Clock::now());
    if (reader.waiting())
      wait = wait < 0 ? kSequenceWaitMs : std::min(wait, kSequenceWaitMs);
    const long n = platform::RawTerminal::read(buffer, sizeof buffer, wait);
    if (n < 0 || platform::stopSignal() != 0)
      break;
    keys.clear();
    if (n == 0)
      reader.timeOut(keys);
    else
      reader.feed(buffer, static_cast<std::size_t>(n), keys);
    for (const KeyPress &k : keys)
      going = going && jog.handle(k, Clock::now());
    jog.expire(Clock::now());
    jog.draw();
  }
}

} // namespace

int runJog(const Options &options, const Driver &driver,
           const Capabilities &caps, std::ostream &out, std::ostream &errors) {
  if (!options.script.empty()) {
    errors << "ptzhost jog: reads keys, not --script\n";
    return kExitUsage;
  }
  platform::RawTerminal terminal;
  std::string error;
  if (!terminal.enter(error)) {
    errors << "ptzhost jog: " << error << "\n";
    return kExitUsage;
  }
  int status = kExitOk;
  BenchLine line(options, caps);
  if (!line.open(driver, out, errors, status))
    return status;
  if (!line.selectCamera(error)) {
    errors << "ptzhost jog: " << error << "\n";
    return kExitFailed;
  }
  Jog jog(options, caps, line.session(), out);
  out << kKeys << "\n";
  jog.draw();
  readKeys(jog, line.session());
  jog.leave();
  jog.draw();
  out << "\n" << std::flush;
  terminal.restore();
  status = line.end(status, errors);
  if (status == kExitOk && platform::RawTerminal::endSignal() != 0)
    status = common::exitAfterSignal(platform::RawTerminal::endSignal());
  return status;
}

} // namespace ptzhost
