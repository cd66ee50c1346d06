// Lines of a stream made the log's messages, a line break at a time.
#include "log_lines.h"

namespace common {

LogLines::LogLines(Log &log, LogLevel level)
    : std::ostream(nullptr), buffer_(log, level) {
  rdbuf(&buffer_);
}

LogLines::~LogLines() { buffer_.end(); }

void LogLines::Buffer::end() {
  if (!pending_.empty())
    log_.write(level_, pending_);
  pending_.clear();
}

LogLines::Buffer::int_type LogLines::Buffer::overflow(int_type byte) {
  if (traits_type::eq_int_type(byte, traits_type::eof()))
    return traits_type::not_eof(byte);
  const char c = traits_type::to_char_type(byte);
  if (c == '\n')
    end();
  else
    pending_ += c;
  return byte;
}

} // namespace common
