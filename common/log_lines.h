// A stream for the parts that report on one: each line written to it is a
// message of the log at one level, so that what they say before the log
// starts, or beside it, has the log's form too (its level, and its time or
// the journal's priority).
#ifndef PSP_COMMON_LOG_LINES_H
#define PSP_COMMON_LOG_LINES_H

#include "log.h"

#include <ostream>
#include <streambuf>
#include <string>

namespace common {

class LogLines : public std::ostream {
public:
  LogLines(Log &log, LogLevel level);
  LogLines(const LogLines &) = delete;
  LogLines &operator=(const LogLines &) = delete;
  ~LogLines() override; // a last line without its line break is written

private:
  class Buffer : public std::streambuf {
  public:
    Buffer(Log &log, LogLevel level) : log_(log), level_(level) {}
    void end(); // writes what waits for its line break

  protected:
    int_type overflow(int_type byte) override;

  private:
    Log &log_;
    LogLevel level_;
    std::string pending_;
  };
  Buffer buffer_;
};

} // namespace common

#endif
