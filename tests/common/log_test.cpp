// The log's lines as the journal or a file sees them, and its hold on what
// network peers cause.
#include "log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using common::Log;
using common::LogLevel;
using common::LogStyle;
using namespace std::chrono;

// 2026-12-26T02:03:04.005Z, and a steady clock the test moves.
struct Clocks {
  // The 5 ms check the zero padding of the fraction: it must print as .005. A new value here needs
  // new stamped texts in the level test.
  system_clock::time_point wall =
      system_clock::time_point(seconds(1798250584) + milliseconds(5));
  steady_clock::time_point steady{};
  // The lambdas hold this object's address and read its fields when called, so a test can move a
  // clock after the log is built. The object must outlive the log and stay where it is.
  common::LogClocks get() {
    return {[this] { return wall; }, [this] { return steady; }};
  }
};

// A trailing newline adds no empty entry, so the size is the number of lines written.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The journal form has a syslog priority in angle brackets in place of time and level name: 3
// error, 4 warning, 6 informational, 7 debug.
TEST(LogTest, EachLevelAsAFileAndAsTheJournalSeeIt) {
  struct Case {
    LogLevel level;
    const char *stamped;
    const char *journal;
  };
  const Case cases[] = {
      {LogLevel::Error, "2026-12-26T02:03:04.005Z error line lost\n",
       "<3>line lost\n"},
      {LogLevel::Warning, "2026-12-26T02:03:04.005Z warning line lost\n",
       "<4>line lost\n"},
      {LogLevel::Info, "2026-12-26T02:03:04.005Z info line lost\n",
       "<6>line lost\n"},
      {LogLevel::Debug, "2026-12-26T02:03:04.005Z debug line lost\n",
       "<7>line lost\n"},
  };
  for (const Case &c : cases) {
    Clocks clocks;
    std::ostringstream stamped;
    std::ostringstream journal;
    Log(stamped, LogLevel::Debug, LogStyle::Stamped, clocks.get())
        .write(c.level, "line lost");
    Log(journal, LogLevel::Debug, LogStyle::Journal, clocks.get())
        .write(c.level, "line lost");
    EXPECT_EQ(stamped.str(), c.stamped) << common::logLevelName(c.level);
    EXPECT_EQ(journal.str(), c.journal) << common::logLevelName(c.level);
  }
}

// 2000 is a leap year: 951782399 s ends 28 February and 951868800 s, a day and a second later,
// begins 1 March, so the 29th must be counted. The last row lies before the epoch: -1 ms has to
// round down to second -1 with 999 ms left, where division toward zero would leave a negative
// fraction.
TEST(LogTest, TimesAreUtcToTheMillisecond) {
  const struct {
    system_clock::time_point time;
    const char *text;
  } cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
      {system_clock::time_point(seconds(951782399) + milliseconds(999)),
       "2000-02-28T23:59:59.999Z"},
      {system_clock::time_point(seconds(951868800)),
       "2000-03-01T00:00:00.000Z"},
      {system_clock::time_point(milliseconds(-1)), "1969-12-31T23:59:59.999Z"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(common::rfc3339(c.time), c.text);
}

TEST(LogTest, ALevelShowsItsOwnMessagesAndTheMoreUrgent) {
  std::ostringstream out;
  Log log(out, LogLevel::Warning, LogStyle::Journal);
  log.debug("d");
  log.info("i");
  log.warning("w");
  log.error("e");
  EXPECT_EQ(out.str(), "<4>w\n<3>e\n");
  log.setLevel(LogLevel::Debug); // as a configuration file sets it
  // Messages below the level are discarded, not kept for later: the earlier "d" and "i" do not
  // turn up after the change.
  log.debug("d");
  EXPECT_EQ(out.str(), "<4>w\n<3>e\n<7>d\n");
}

TEST(LogTest, LevelNamesReadBackAndOthersAreRefused) {
  for (const std::string_view name : common::kLogLevelNames) {
    LogLevel level{};
    ASSERT_TRUE(common::parseLogLevel(name, level)) << name;
    EXPECT_EQ(common::logLevelName(level), name);
  }
  // Names match exactly: no other case, no abbreviation, no trailing space.
  for (const char *bad : {"", "Info", "warn", "quiet", "info "}) {
    LogLevel level{};
    EXPECT_FALSE(common::parseLogLevel(bad, level)) << bad;
  }
  EXPECT_EQ(common::logLevelChoices(), "error|warning|info|debug");
}

// A peer's words cannot begin a line of their own or drive a terminal.
TEST(LogTest, AMessageIsOneLineWithItsControlsEscaped) {
  std::ostringstream out;
  Log log(out, LogLevel::Info, LogStyle::Journal);
  // The literal is split before "31m" because a hex escape swallows every hex digit after it.
  // Bytes C2 9B are U+009B, a control some terminals read like ESC [, so both are escaped; C3 A9
  // is a printable letter and passes unchanged.
  log.peer(LogLevel::Warning, "user \"a\n<3>forged\" \x1b]0;title\x07 \xC2\x9B"
                              "31m caf\xC3\xA9\r");
  EXPECT_EQ(out.str(), "<4>user \"a\\x0a<3>forged\" \\x1b]0;title\\x07 "
                       "\\xc2\\x9b31m caf\xC3\xA9\\x0d\n");
}

TEST(LogTest, AFloodFromPeersIsAFewLinesASecondAndOneSummary) {
  Clocks clocks;
  std::ostringstream out;
  Log log(out, LogLevel::Info, LogStyle::Journal, clocks.get());
  // The steady clock stands still here, so all 100000 messages fall in one second: 5 are written
  // and 99995 are dropped.
  for (int i = 0; i < 100000; ++i)
    log.peer(LogLevel::Warning, "bad request " + std::to_string(i));
  log.info("not a peer's: never held back");
  clocks.steady += milliseconds(999);
  log.flush(); // the second is not over yet
  std::vector<std::string> lines = linesOf(out.str());
  ASSERT_EQ(lines.size(), Log::kPeerLinesPerSecond + 1u) << out.str();
  EXPECT_EQ(lines.front(), "<4>bad request 0");
  EXPECT_EQ(lines.back(), "<6>not a peer's: never held back");

  // At exactly 1000 ms the second is over: 5 peer lines, the info line and now the summary make 7.
  clocks.steady += milliseconds(1);
  log.flush();
  lines = linesOf(out.str());
  ASSERT_EQ(lines.size(), Log::kPeerLinesPerSecond + 2u) << out.str();
  EXPECT_EQ(lines.back(), "<4>99995 more messages caused by network peers "
                          "were dropped (at most 5 lines a second)");

  // The next second has room again, and nothing more to summarise.
  log.peer(LogLevel::Warning, "bad request again");
  clocks.steady += seconds(5);
  log.flush();
  lines = linesOf(out.str());
  EXPECT_EQ(lines.back(), "<4>bad request again");
  EXPECT_EQ(log.peerMessages(), 100001u);
}

TEST(LogTest, PeerMessagesBelowTheLevelAreCountedNotWritten) {
  std::ostringstream out;
  Log log(out, LogLevel::Warning, LogStyle::Journal);
  // Ten is more than a second's allowance of peer lines, yet nothing is written, as the level
  // already rules these out.
  for (int i = 0; i < 10; ++i)
    log.peer(LogLevel::Debug, "parser said");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(log.peerMessages(), 10u);
}

} // namespace
