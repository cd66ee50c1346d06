// The log of a long-running program: one line a message, each with its
// level, and either its own time (UTC, RFC 3339 to the millisecond) or,
// when standard error is the journal, a syslog priority that the journal
// reads and stamps itself. Messages that a network peer causes are counted
// and held to a few lines a second, so that no peer can fill a disk.
#ifndef PSP_COMMON_LOG_H
#define PSP_COMMON_LOG_H

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

namespace common {

// From the most to the least urgent: a level shows its own messages and
// those above it.
enum class LogLevel { Error, Warning, Info, Debug };

// The names as options and configuration files give them, in that order.
inline constexpr std::array<std::string_view, 4> kLogLevelNames{
    "error", "warning", "info", "debug"};

// False for a name not in kLogLevelNames.
bool parseLogLevel(std::string_view name, LogLevel &level);
std::string_view logLevelName(LogLevel level);
// The names joined with '|', for help texts and errors.
std::string logLevelChoices();

enum class LogStyle {
  Stamped, // "2026-01-31T12:00:00.123Z info message"
  Journal, // "<6>message": the journal stamps it
};
// The style for standard error, whether it is the journal or not
// (platform::standardErrorIsJournal).
inline LogStyle logStyleFor(bool toJournal) {
  return toJournal ? LogStyle::Journal : LogStyle::Stamped;
}

// The time as the stamped style writes it: 2026-01-31T12:00:00.123Z.
std::string rfc3339(std::chrono::system_clock::time_point time);

struct LogClocks {
  std::function<std::chrono::system_clock::time_point()> wall = [] {
    return std::chrono::system_clock::now();
  };
  std::function<std::chrono::steady_clock::time_point()> steady = [] {
    return std::chrono::steady_clock::now();
  };
};

// Safe to call from any thread; each message is written whole, as one
// line, with line breaks and other control characters in it escaped, so
// that a peer's words cannot forge a line of their own.
class Log {
public:
  // Peer-caused lines allowed in each second; the rest are counted.
  static constexpr int kPeerLinesPerSecond = 5;

  Log(std::ostream &out, LogLevel level, LogStyle style, LogClocks clocks = {});
  Log(const Log &) = delete;
  Log &operator=(const Log &) = delete;
  ~Log();

  void setLevel(LogLevel level);
  LogLevel level() const;
  bool shows(LogLevel level) const { return level <= this->level(); }

  void write(LogLevel level, std::string_view message);
  void error(std::string_view message) { write(LogLevel::Error, message); }
  void warning(std::string_view message) { write(LogLevel::Warning, message); }
  void info(std::string_view message) { write(LogLevel::Info, message); }
  void debug(std::string_view message) { write(LogLevel::Debug, message); }

  // A message that a request or probe caused: written while fewer than
  // kPeerLinesPerSecond were this second, else counted as dropped; once a
  // second has passed, the count is said in one line first.
  void peer(LogLevel level, std::string_view message);
  // Says what was dropped once its second is over, with no new message:
  // called now and then, and at the end.
  void flush();
  // Every peer-caused message so far, written or dropped.
  std::uint64_t peerMessages() const;

private:
  void line(LogLevel level, std::string_view message);
  void summarise(std::chrono::steady_clock::time_point now);

  std::ostream &out_;
  LogStyle style_;
  LogClocks clocks_;
  mutable std::mutex mutex_;
  LogLevel level_;
  std::chrono::steady_clock::time_point second_{};
  int writtenThisSecond_ = 0;
  std::uint64_t dropped_ = 0;
  std::uint64_t peerMessages_ = 0;
};

} // namespace common

#endif
