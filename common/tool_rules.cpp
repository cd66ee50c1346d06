// The decimal integer reader that every program's options and scripts use,
// and the comparison of names without case.
#include "tool_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace common {

std::string addressRange() {
  return std::to_string(kMinAddress) + ".." + std::to_string(kMaxAddress);
}

// Writes out only on success, so a default the caller put there survives a failed read.
bool parseInt32(std::string_view text, std::int32_t &out) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+'))
    negative = text[at++] == '-';
  // Catches both an empty text and a sign with no digits after it.
  if (at == text.size())
    return false;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9')
      return false;
    value = value * 10 + (text[at] - '0');
    // The bound is one past INT32_MAX because the sign is applied later and -2147483648 has that
    // magnitude. Testing after each digit also keeps a text of any length from overflowing 64
    // bits.
    if (value > static_cast<std::int64_t>(INT32_MAX) + 1)
      return false;
  }
  value = negative ? -value : value;
  // Refuses 2147483648 without a minus, which the loop lets through.
  if (value > INT32_MAX || value < INT32_MIN)
    return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool parseSeconds(std::string_view text, std::int32_t minMs, std::int32_t maxMs,
                  std::int32_t &ms) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? "" : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  // Nine digits at most keep the result within 10^12 ms, far inside 64 bits. Both ".5" and "3."
  // are refused.
  if (whole.empty() || whole.size() > 9 || !digits(whole) ||
      (point != std::string_view::npos && fraction.empty()) ||
      !digits(fraction))
    return false;
  std::int64_t value = 0;
  for (const char c : whole)
    value = value * 10 + (c - '0');
  // Milliseconds from the first three decimals, rounded by the fourth.
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = i < fraction.size() ? fraction[i] - '0' : 0;
    // "0.25" runs 0, 2, 25, 250 and its missing fourth decimal adds nothing; "1.9996" reaches
    // 1999, then rounds up to 2000.
    value = i < 3 ? value * 10 + digit : value + (digit >= 5 ? 1 : 0);
  }
  // The range is tested after rounding, so a value that rounds up past maxMs is refused.
  if (value < minMs || value > maxMs)
    return false;
  ms = static_cast<std::int32_t>(value);
  return true;
}

bool sameButCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  // tolower is undefined for negative values, hence the casts to unsigned char.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::string stateFolder(const char *xdgStateHome, const char *home) {
  // A relative path counts as unset, so the choice falls through to the home folder.
  if (xdgStateHome != nullptr && *xdgStateHome == '/')
    return std::string(xdgStateHome) + "/ptzhost";
  if (home != nullptr && *home == '/')
    return std::string(home) + "/.local/state/ptzhost";
  return {};
}

} // namespace common
