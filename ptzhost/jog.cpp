// ptzhost jog: keys become the bench host's own commands (move, focus,
// goto, press ...), checked as any command is; a motion lasts a lease that
// the terminal's repeat of a held key renews, so letting go stops it.
#include "jog.h"

#include "bench_line.h"
#include "preset_store.h"
#include "ptzdome_text.hpp"
#include "stop_signal.h"
#include "terminal.h"
#include "test_limits.h"
#include "tool_rules.h"

#include <algorithm>
#include <chrono>
#include <map>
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
// A lost line is opened again this often, as the console does (shortened
// for tests: test_limits.h).
constexpr milliseconds kReopenEvery{1000};

// Every key, as the help screen lists them.
struct KeyHelp {
  const char *keys;
  const char *does;
};

constexpr KeyHelp kKeyHelp[] = {
    {"arrows", "pan and tilt while held"},
    {"+ or =, -", "zoom tele, wide while held"},
    {"n, f", "focus near, far while held"},
    {"o, i", "iris open, close while held"},
    {"[, ]", "slower, faster pan and tilt"},
    {"a number, then g or s", "go to or store that preset"},
    {"p", "this camera's stored presets, by name (with --state)"},
    {"Backspace", "take back the last digit typed"},
    {"Esc", "forget the digits typed"},
    {"a, then 1 to 4", "switch that auxiliary output on, or off again"},
    {"c, an address, Enter", "switch to that camera (the all-stop first)"},
    {"Tab", "the next camera given with --address"},
    {"space", "the all-stop"},
    {"? or h", "these keys, until any key"},
    {"q, Ctrl-C, Ctrl-D", "leave, with the all-stop"},
};

// The text cut into lines of at most width characters, at spaces where it
// can be; nothing is lost.
std::vector<std::string> wrapped(std::string rest, std::size_t width) {
  std::vector<std::string> lines;
  while (rest.size() > width) {
    std::size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut == 0)
      cut = width;
    lines.push_back(rest.substr(0, cut));
    rest.erase(0, std::min(rest.find_first_not_of(' ', cut), rest.size()));
  }
  lines.push_back(rest);
  return lines;
}

// A key as a message names it.
std::string keyName(char c) {
  // As a byte: char is unsigned on arm64, signed on x86.
  const auto byte = static_cast<unsigned char>(c);
  if (byte < ' ')
    return std::string("Ctrl-") + static_cast<char>(byte + '@');
  if (byte >= 0x7F)
    return "that key";
  return std::string("'") + c + "'";
}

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
      {'i', Motion::Close}};
  for (const auto &[letter, motion] : kLetters)
    if (k.c == letter)
      return motion;
  return Motion::None;
}

// The keys' effects on the cameras, the line when it is lost, and the
// status line.
class Jog {
public:
  Jog(const Options &options, const Capabilities &caps, BenchLine &line,
      PresetStore &presets, std::ostream &out)
      : caps_(caps), line_(line), session_(line.session()), presets_(presets),
        out_(out), lease_(options.lease), cameras_(options.cameras),
        camera_(options.hasSettings
                    ? std::string("--settings")
                    : std::to_string(cameras_.empty()
                                         ? initialAddress(options, caps)
                                         : cameras_.front())) {
    session_.onFrame = [this](const SentFrame &frame) { sent(frame); };
  }

  // False when the key asks to leave.
  bool handle(const KeyPress &k, Clock::time_point now);
  // The motion under way ends when its lease has run out; a lost line is
  // tried again when its second is up.
  void tick(Clock::time_point now);
  // Milliseconds until the lease runs out or the line is tried again; -1
  // for neither.
  int timeout(Clock::time_point now) const;
  // Leaves with the all-stop, unless it was the last frame already.
  void leave() {
    if (!lastWasStop_)
      run({"stop"});
  }
  void draw();
  // Suspends jog as SIGTSTP, SIGTTIN or SIGTTOU asked, every camera
  // stopped first and the terminal given back meanwhile; after SIGCONT the
  // keys are read again and nothing moves. False when the terminal cannot
  // be had again.
  bool suspend(platform::RawTerminal &terminal);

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
  void storePreset();
  void listPresets();
  std::vector<Toggle> &toggles();
  void toggle(char digit);
  bool typing(const KeyPress &k);
  void switchTo(int address);
  void nextCamera();
  void showHelp();
  void clearStatus();
  void lose(Clock::time_point now);
  std::string status() const;

  const Capabilities &caps_;
  BenchLine &line_;
  Session &session_;
  PresetStore &presets_;
  std::ostream &out_;
  milliseconds lease_;
  std::vector<int> cameras_; // for Tab
  std::string camera_;
  std::map<std::string, std::vector<Toggle>> toggles_; // by camera
  Motion motion_ = Motion::None;
  Clock::time_point deadline_;
  std::size_t speed_ = kFirstSpeed;
  std::string number_;      // a preset number being typed
  bool auxNext_ = false;    // 'a' waits for the output's number
  bool cameraNext_ = false; // 'c' waits for an address and Enter
  std::string address_;     // the address being typed
  bool help_ = false;       // the help screen waits for any key
  std::string lastFrame_ = "no frame yet";
  bool lastWasStop_ = false;
  std::string message_;
  std::string lost_; // why the line is lost; empty while it works
  Clock::time_point reopenAt_;
  std::size_t drawn_ = 0; // lines of the last draw below its first
};

// Runs the words as the bench host's commands, checked as any are; the
// driver's or the checks' refusal is shown on the status line.
bool Jog::run(const std::vector<std::string> &words) {
  std::vector<std::string> problems;
  const std::vector<Command> commands = parseArguments(words, caps_, problems);
  for (const Command &c : commands)
    if (const Answer answer = session_.run(c); answer.status != Status::Done)
      problems.push_back(answer.reason);
  if (problems.empty())
    return true;
  // "argument 1: preset 300 is ...": the key, not an argument, gave it.
  message_ = problems.front().substr(problems.front().find(": ") + 2);
  return false;
}

void Jog::sent(const SentFrame &frame) {
  lastFrame_ = ptzdome::hex(frame.bytes, frame.count);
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
  if (std::string(command) == "set")
    storePreset();
  else if (run({command, number_}))
    listPresets(); // what it goes to, by name
  number_.clear();
}

// Kept in the store before the dome is told, as every front end does, so
// that the page and ONVIF list it; put back when the dome did not take it.
void Jog::storePreset() {
  std::int32_t camera = 0;
  std::int32_t number = 0;
  if (!presets_.keeps() || !common::parseInt32(camera_, camera) ||
      !common::parseInt32(number_, number) || number < caps_.presetMin ||
      number > caps_.presetMax) {
    run({"set", number_});
    return;
  }
  std::optional<std::string> before;
  std::string error;
  if (!presets_.keep(camera, number, before, error)) {
    message_ = "preset " + number_ + " not stored: the preset names could " +
               "not be saved: " + error;
    return;
  }
  if (!run({"set", number_}))
    presets_.restore(camera, number, before);
}

// "stored presets: 7, 8 gate", from the store the gateway keeps.
void Jog::listPresets() {
  std::int32_t camera = 0;
  if (!presets_.keeps() || !common::parseInt32(camera_, camera)) {
    message_ = "p lists the stored presets of a camera by its address, "
               "with --state FILE";
    return;
  }
  std::string listed;
  for (const auto &[number, name] : presets_.listed(camera))
    listed += (listed.empty() ? "" : ", ") + std::to_string(number) +
              (name.empty() ? "" : " " + name);
  message_ = listed.empty() ? "no preset stored for camera " + camera_
                            : "stored presets: " + listed;
}

// The current camera's outputs, as the document declares them at first.
std::vector<Jog::Toggle> &Jog::toggles() {
  auto [at, fresh] = toggles_.try_emplace(camera_);
  if (fresh)
    for (const Button &b : caps_.buttons)
      if (b.hasChecked)
        at->second.push_back({b.id, b.checked});
  return at->second;
}

void Jog::toggle(char digit) {
  std::vector<Toggle> &outputs = toggles();
  const auto index = static_cast<std::size_t>(digit - '1');
  if (digit < '1' || index >= outputs.size()) {
    message_ = "a takes 1 to " + std::to_string(outputs.size());
    return;
  }
  Toggle &t = outputs[index];
  if (run({t.on ? "release" : "press", t.id}))
    t.on = !t.on;
}

// The camera's address after c: true when the key was part of it.
bool Jog::typing(const KeyPress &k) {
  if (!cameraNext_)
    return false;
  if (k.key == Key::Char && k.c >= '0' && k.c <= '9' &&
      address_.size() < kMaxDigits) {
    address_ += k.c;
    return true;
  }
  if (k.key == Key::Char && (k.c == '\x7f' || k.c == '\b')) {
    address_.erase(address_.empty() ? 0 : address_.size() - 1);
    return true;
  }
  cameraNext_ = false;
  if (k.key == Key::Char && (k.c == '\r' || k.c == '\n')) {
    std::int32_t address = 0;
    if (common::parseInt32(address_, address) && common::isAddress(address))
      switchTo(address);
    else
      message_ = "c takes a camera's address, " + common::addressRange() +
                 ", then Enter";
    return true;
  }
  return k.key == Key::Escape; // Esc forgets it; another key does its own
}

// The all-stop to the camera left, then the other one is current.
void Jog::switchTo(int address) {
  if (std::to_string(address) == camera_) {
    message_ = "camera " + camera_ + " already";
    return;
  }
  if (motion_ != Motion::None || !lastWasStop_)
    stop();
  std::string error;
  if (!session_.selectAddress(address, error)) {
    message_ = error;
    return;
  }
  camera_ = std::to_string(address);
  number_.clear();
}

void Jog::nextCamera() {
  if (cameras_.size() < 2) {
    message_ = "Tab goes through the cameras given with --address: give "
               "more than one";
    return;
  }
  std::int32_t current = 0;
  common::parseInt32(camera_, current); // 0 for --settings: the first next
  const auto at = std::find(cameras_.begin(), cameras_.end(), current);
  const auto next = at == cameras_.end() || at + 1 == cameras_.end()
                        ? cameras_.begin()
                        : at + 1;
  switchTo(*next);
}

void Jog::showHelp() {
  help_ = true;
  clearStatus();
  out_ << "the keys:\n";
  for (const KeyHelp &k : kKeyHelp) {
    std::string line = std::string(k.keys) + "  ";
    line.resize(std::max<std::size_t>(line.size(), 24), ' ');
    out_ << line << k.does << "\n";
  }
}

void Jog::lose(Clock::time_point now) {
  lost_ = session_.lineError();
  motion_ = Motion::None;
  reopenAt_ = now + common::shortenedForTests(kReopenEvery);
}

void Jog::tick(Clock::time_point now) {
  if (motion_ != Motion::None && now >= deadline_)
    stop();
  if (lost_.empty() && session_.lineFailed())
    lose(now);
  if (lost_.empty() || now < reopenAt_)
    return;
  std::string error;
  if (!line_.sink().reopen(error)) {
    lost_ = error;
    reopenAt_ = now + common::shortenedForTests(kReopenEvery);
    return;
  }
  // What the loss left moving stops first.
  session_.lineReopened();
  const bool stopped = session_.stopAll(error) && !session_.lineFailed();
  if (stopped && !lastWasStop_)
    run({"stop"});
  if (session_.lineFailed()) {
    lose(now);
    return;
  }
  lost_.clear();
  message_ = "the line is back";
}

bool Jog::suspend(platform::RawTerminal &terminal) {
  motion_ = Motion::None;
  std::string error;
  if (!session_.stopAll(error))
    message_ = error;
  draw();
  out_ << "\n" << std::flush;
  terminal.restore();
  platform::suspendNow();
  if (!terminal.enter(error))
    return false;
  draw();
  return true;
}

int Jog::timeout(Clock::time_point now) const {
  Clock::time_point until = Clock::time_point::max();
  if (motion_ != Motion::None)
    until = deadline_;
  if (!lost_.empty())
    until = std::min(until, reopenAt_);
  if (until == Clock::time_point::max())
    return -1;
  const auto left = std::chrono::ceil<milliseconds>(until - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

bool Jog::handle(const KeyPress &k, Clock::time_point now) {
  message_.clear();
  if (std::exchange(help_, false))
    return true; // any key goes back from the help screen
  // q, Ctrl-C and Ctrl-D leave, whatever else waits.
  if (k.key == Key::Char && (k.c == 'q' || k.c == '\x03' || k.c == '\x04'))
    return false;
  if (k.key == Key::Char && (k.c == '?' || k.c == 'h')) {
    showHelp();
    return true;
  }
  if (!lost_.empty()) {
    cameraNext_ = auxNext_ = false;
    message_ = keyName(k.c) + " refused: the line is lost (" + lost_ + ")";
    return true;
  }
  if (typing(k))
    return true;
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
  else if (k.c == 'p')
    listPresets();
  else if (k.c == 'a')
    auxNext_ = true;
  else if (k.c == 'c') {
    cameraNext_ = true;
    address_.clear();
  } else if (k.c == '\t')
    nextCamera();
  else if (k.c == ' ')
    stop();
  else
    message_ = keyName(k.c) + " does nothing: ? shows the keys";
  return true;
}

std::string Jog::status() const {
  if (help_)
    return "any key goes back";
  std::string on;
  if (const auto at = toggles_.find(camera_); at != toggles_.end())
    for (std::size_t i = 0; i < at->second.size(); ++i)
      if (at->second[i].on)
        on += (on.empty() ? "" : " ") + std::to_string(i + 1);
  std::string line = "camera " + camera_ + "  speed " +
                     std::to_string(kSpeeds[speed_]) + "  aux " +
                     (on.empty() ? "off" : on + " on") + "  " + lastFrame_;
  if (!lost_.empty())
    line += "  LINE LOST: " + lost_ + "; opening it again every second";
  if (!number_.empty())
    line += "  preset " + number_ + "_";
  if (auxNext_)
    line += "  aux _";
  if (cameraNext_)
    line += "  camera " + address_ + "_";
  if (!message_.empty())
    line += "  " + message_;
  return line;
}

// Back to the start of the last status line drawn, which is wiped.
void Jog::clearStatus() {
  if (drawn_ > 0)
    out_ << "\r\x1b[" << drawn_ << "A";
  out_ << "\r\x1b[J";
  drawn_ = 0;
}

// The status line, wrapped to the terminal's width, in place of the last.
void Jog::draw() {
  const int columns = platform::RawTerminal::columns();
  // One column short: a line that fills the width would wrap by itself.
  const std::size_t width =
      columns > 1 ? static_cast<std::size_t>(columns) - 1 : std::string::npos;
  const std::vector<std::string> lines = wrapped(status(), width);
  clearStatus();
  for (std::size_t i = 0; i < lines.size(); ++i)
    out_ << (i > 0 ? "\n" : "") << lines[i];
  out_ << std::flush;
  drawn_ = lines.size() - 1;
}

// Reads keys until one asks to leave, the input ends or a stop signal
// comes in; the lease ends a motion between keys, and a lost line is
// tried again every second.
void readKeys(Jog &jog, platform::RawTerminal &terminal) {
  KeyReader reader;
  std::vector<KeyPress> keys;
  char buffer[64];
  for (bool going = true; going;) {
    int wait = jog.timeout(Clock::now());
    if (reader.waiting())
      wait = wait < 0 ? kSequenceWaitMs : std::min(wait, kSequenceWaitMs);
    const long n = platform::RawTerminal::read(buffer, sizeof buffer, wait);
    if (n < 0 || platform::stopSignal() != 0)
      break;
    // In raw mode Ctrl-Z is a key; this is a kill -TSTP, or the terminal
    // read or written from the background.
    if (platform::suspendRequested() && !jog.suspend(terminal))
      break;
    keys.clear();
    if (n == 0)
      reader.timeOut(keys);
    else
      reader.feed(buffer, static_cast<std::size_t>(n), keys);
    for (const KeyPress &k : keys) {
      going = going && jog.handle(k, Clock::now());
      jog.tick(Clock::now()); // a key that found the line lost says so
    }
    jog.tick(Clock::now());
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
  // The store is read before anything opens: a file it cannot read is
  // an error with nothing sent.
  PresetStore presets;
  std::string said;
  std::string error;
  if (!presets.open(options.presetState, said, error)) {
    errors << "ptzhost jog: " << error << "\n";
    return kExitFailed;
  }
  if (!said.empty())
    errors << "ptzhost jog: " << said << "\n";
  platform::RawTerminal terminal;
  if (!terminal.enter(error)) {
    errors << "ptzhost jog: " << error << "\n";
    return kExitUsage;
  }
  int status = kExitOk;
  BenchLine line(options, caps);
  if (!line.open(driver, out, errors, status))
    return status;
  const bool chosen = options.hasSettings || options.cameras.empty();
  if (!(chosen
            ? line.selectCamera(error)
            : line.session().selectAddress(options.cameras.front(), error))) {
    errors << "ptzhost jog: " << error << "\n";
    return kExitFailed;
  }
  Jog jog(options, caps, line, presets, out);
  out << "? or h shows every key, q leaves\n";
  jog.draw();
  readKeys(jog, terminal);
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
