#include "settings.h"

#include <cstring>

namespace pelco {
namespace {

// isspace in the "C" locale, which is what the scan format's blanks match:
// the space and '\t' '\n' '\v' '\f' '\r', which are contiguous.
constexpr bool isBlank(char c) noexcept {
  return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}
static_assert(isBlank(' ') && isBlank('\t') && isBlank('\n') && isBlank('\v') &&
                  isBlank('\f') && isBlank('\r') && !isBlank('\b') &&
                  !isBlank('\x0E') && !isBlank('\0') && !isBlank('\xA0') &&
                  !isBlank('\x85'),
              "exactly the C locale's white space");

const char *skipBlanks(const char *p) noexcept {
  while (isBlank(*p))
    ++p;
  return p;
}

// Matches a literal; null on mismatch (the terminator never matches).
const char *literal(const char *p, const char *text) noexcept {
  for (; *text != '\0'; ++p, ++text)
    if (*p != *text)
      return nullptr;
  return p;
}

// %64[...]: 1..64 characters for which accept() holds, copied and
// terminated; null when none.
template <typename Accept>
const char *field(const char *p, char (&out)[kParameterFieldMax + 1],
                  Accept accept) noexcept {
  std::size_t n = 0;
  while (n < kParameterFieldMax && p[n] != '\0' && accept(p[n])) {
    out[n] = p[n];
    ++n;
  }
  if (n == 0)
    return nullptr;
  out[n] = '\0';
  return p + n;
}

// The next '<' from p, or null at the terminator. The short gaps of a text
// dense with '<', the costly case, are searched here; long ones by the
// library's search.
const char *findOpen(const char *p) noexcept {
  for (int i = 0; i < 16; ++i, ++p) {
    if (*p == '<')
      return p;
    if (*p == '\0')
      return nullptr;
  }
  return std::strchr(p, '<');
}

} // namespace

std::size_t
matchParameterElement(const char *text, char (&name)[kParameterFieldMax + 1],
                      char (&value)[kParameterFieldMax + 1]) noexcept {
  // Parsed into scratch buffers so that a failed match leaves the caller's
  // fields as they were.
  char scannedName[kParameterFieldMax + 1];
  char scannedValue[kParameterFieldMax + 1];
  const char *p = literal(text, "<parameter");
  if (p == nullptr)
    return 0;
  p = literal(skipBlanks(p), "name");
  if (p == nullptr)
    return 0;
  p = literal(skipBlanks(p), "=");
  if (p == nullptr)
    return 0;
  p = skipBlanks(p);
  if (*p == '\0') // %*c: any one character, the opening delimiter
    return 0;
  p = field(p + 1, scannedName, [](char c) { return c != '\'' && c != '"'; });
  if (p == nullptr || *p == '\0') // then %*c, the closing delimiter
    return 0;
  p = literal(skipBlanks(p + 1), ">");
  if (p == nullptr)
    return 0;
  p = field(p, scannedValue, [](char c) { return c != '<'; });
  if (p == nullptr)
    return 0;
  p = literal(p, "</parameter>");
  if (p == nullptr)
    return 0;
  std::memcpy(name, scannedName, sizeof name);
  std::memcpy(value, scannedValue, sizeof value);
  return static_cast<std::size_t>(p - text);
}

std::int32_t parseDecimal(const char *text) noexcept {
  const char *p = skipBlanks(text);
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  // Accumulate the magnitude, stopping growth past the 32-bit range so that
  // any number of digits is safe.
  constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
  std::int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (magnitude <= kLimit)
      magnitude = magnitude * 10 + (*p - '0');
  if (negative)
    return magnitude >= kLimit ? INT32_MIN
                               : static_cast<std::int32_t>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX
                               : static_cast<std::int32_t>(magnitude);
}

void ParameterIterator::first(const char *text) noexcept {
  cursor = text;
  next();
}

std::int32_t ParameterIterator::intValue() const noexcept {
  return parseDecimal(value);
}

void ParameterIterator::next() noexcept {
  const char *from = cursor;
  while (from != nullptr) {
    // Most '<' start no element: look at the character after it before
    // trying a whole one.
    const char *open = findOpen(from);
    if (open == nullptr)
      break;
    if (open[1] == 'p') {
      const std::size_t used = matchParameterElement(open, name, value);
      if (used != 0) {
        cursor = open + used;
        return;
      }
    }
    from = open + 1;
  }
  cursor = nullptr;
}

} // namespace pelco
