// The decimal integer reader that every program's options and scripts use,
// and the comparison of names without case.
#include "tool_rules.h"

#include <cctype>
#include <cstdint>

namespace common {

bool parseInt32(std::string_view text, std::int32_t &out) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+'))
    negative = text[at++] == '-';
  if (at == text.size())
    return false;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9')
      return false;
    value = value * 10 + (text[at] - '0');
    if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
      return false;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX || value < INT32_MIN)
    return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool sameButCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace common
