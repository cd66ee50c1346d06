// The log's lines: level, time or priority, the message escaped.
#include "log.h"

#include <ctime>
#include <ostream>
#include <utility>

namespace common {
namespace {

// Writes messages to a stream, one line each. write passes on what the level allows; peer also
// counts the message and holds it to a budget for each window of this length. Both end in line,
// which sets the prefix before the escaped text. The level and the counters are guarded by one
// mutex that the callers of summarise and line already hold, so neither of these may lock it
// again.
constexpr std::chrono::seconds kPeerWindow{1};

// syslog's priorities, by level.
constexpr std::array<int, 4> kPriorities{3, 4, 6, 7};

// The enumerators' order is the index into kLogLevelNames and kPriorities, so the three must
// change together.
std::size_t indexOf(LogLevel level) { return static_cast<std::size_t>(level); }

// The message on one line: C0 controls (line breaks too), DEL and the C1
// controls as UTF-8 encodes them shown as \xNN.
std::string escaped(std::string_view message) {
  constexpr const char *kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(message.size());
  const auto escape = [&out, kDigits](unsigned char byte) {
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  };
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto byte = static_cast<unsigned char>(message[i]);
    // C2 starts a control only with 80 to 9F after it: C2 85 becomes \xc2\x85 and both bytes are
    // consumed, while C2 A9 goes through as it stands.
    const bool c1 = byte == 0xC2 && i + 1 < message.size() &&
                    static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(message[i + 1]) <= 0x9F;
    if (c1) {
      escape(byte);
      escape(static_cast<unsigned char>(message[++i]));
    } else if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

} // namespace

bool parseLogLevel(std::string_view name, LogLevel &level) {
  for (std::size_t i = 0; i < kLogLevelNames.size(); ++i)
    if (name == kLogLevelNames[i]) {
      level = static_cast<LogLevel>(i);
      return true;
    }
  return false;
}

std::string_view logLevelName(LogLevel level) {
  return kLogLevelNames.at(indexOf(level));
}

std::string logLevelChoices() {
  std::string out;
  for (const std::string_view name : kLogLevelNames)
    out.append(out.empty() ? "" : "|").append(name);
  return out;
}

std::string rfc3339(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  auto seconds = duration_cast<std::chrono::seconds>(since);
  auto millis = duration_cast<milliseconds>(since - seconds).count();
  // The cast to seconds rounds toward zero, so 1.5 s before the epoch gives -1 and -500; this
  // makes it -2 and 500, printed as 23:59:58.500.
  if (millis < 0) { // before 1970: the second before, plus the rest
    seconds -= std::chrono::seconds(1);
    millis += 1000;
  }
  const auto whole = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &whole);
#else
  gmtime_r(&whole, &utc);
#endif
  char text[32];
  const std::size_t length =
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::string out(text, length);
  // Needs millis from 0 to 999: 123 gives 1, then 12 % 10 = 2, then 3.
  const char fraction[] = {'.', static_cast<char>('0' + millis / 100),
                           static_cast<char>('0' + millis / 10 % 10),
                           static_cast<char>('0' + millis % 10), 'Z'};
  return out.append(fraction, sizeof fraction);
}

Log::Log(std::ostream &out, LogLevel level, LogStyle style, LogClocks clocks)
    : out_(out), style_(style), clocks_(std::move(clocks)), level_(level) {}

Log::~Log() { flush(); }

void Log::setLevel(LogLevel level) {
  const std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
}

LogLevel Log::level() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return level_;
}

void Log::write(LogLevel level, std::string_view message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (level <= level_)
    line(level, message);
}

void Log::peer(LogLevel level, std::string_view message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the level is checked, so peerMessages includes hidden messages, though these
  // take nothing from the budget.
  ++peerMessages_;
  if (level > level_)
    return;
  const std::chrono::steady_clock::time_point now = clocks_.steady();
  // Must run before the budget is checked, as it closes a finished second and resets the count. Of
  // 7 messages within 0.4 s, 5 are written and 2 dropped; one at 1.2 s is preceded by the line
  // about those 2 and opens a new second there.
  summarise(now);
  if (writtenThisSecond_ == 0)
    second_ = now;
  if (writtenThisSecond_ < kPeerLinesPerSecond) {
    ++writtenThisSecond_;
    line(level, message);
  } else {
    ++dropped_;
  }
}

void Log::flush() {
  const std::lock_guard<std::mutex> lock(mutex_);
  summarise(clocks_.steady());
  out_.flush();
}

std::uint64_t Log::peerMessages() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return peerMessages_;
}

// Once the second of the first line written is over, the count of those
// dropped in it is said, and a new second may begin.
void Log::summarise(std::chrono::steady_clock::time_point now) {
  // A count of 0 means that no second is open, so second_ has no start to measure from.
  if (writtenThisSecond_ == 0 || now - second_ < kPeerWindow)
    return;
  if (dropped_ > 0)
    line(LogLevel::Warning,
         std::to_string(dropped_) +
             " more messages caused by network peers were dropped (at most " +
             std::to_string(kPeerLinesPerSecond) + " lines a second)");
  dropped_ = 0;
  writtenThisSecond_ = 0;
}

void Log::line(LogLevel level, std::string_view message) {
  std::string text;
  if (style_ == LogStyle::Journal)
    text = "<" + std::to_string(kPriorities.at(indexOf(level))) + ">";
  else
    text.append(rfc3339(clocks_.wall()))
        .append(" ")
        .append(logLevelName(level))
        .append(" ");
  text.append(escaped(message)).append("\n");
  // The line is put together first and flushed while the lock is held, so lines from two threads
  // do not mix.
  out_ << text << std::flush;
}

} // namespace common
