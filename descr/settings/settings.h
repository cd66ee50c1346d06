// Scanning of the host's settings text for parameter elements such as
// <parameter name='address'>5</parameter>.
#ifndef PELCO_SPECTRA_P_SETTINGS_H
#define PELCO_SPECTRA_P_SETTINGS_H

#include <cstddef>
#include <cstdint>

namespace pelco {

constexpr std::size_t kParameterFieldMax = 64;

// A cursor over a settings text. Lives on the caller's stack.
struct ParameterIterator {
  const char *cursor = nullptr; // next position to search; null when done
  char name[kParameterFieldMax + 1] = {};
  char value[kParameterFieldMax + 1] = {};

  void first(const char *text) noexcept; // text may be null
  bool valid() const noexcept { return cursor != nullptr; }
  const char *currentName() const noexcept { return name; }
  std::int32_t intValue() const noexcept;
  void next() noexcept;
};

// Tries to match one element at text, which points at a '<'. The accepted
// form is exactly what the formatted-input format
//   "<parameter name = %*c%64[^'\"]%*c >%64[^<]</parameter>%n"
// accepts: literal text, blanks matching any run of whitespace (including
// none), any one character as each delimiter, a name of 1..64 characters
// without quotes, a value of 1..64 characters without '<'. On a match it
// stores the name and value (NUL-terminated) and returns the number of
// characters the element used; otherwise returns 0. Reads no further than
// the text's terminator.
std::size_t
matchParameterElement(const char *text, char (&name)[kParameterFieldMax + 1],
                      char (&value)[kParameterFieldMax + 1]) noexcept;

// The decimal conversion of strtol (leading whitespace, optional sign,
// digits up to the first non-digit; none gives 0), saturating at the 32-bit
// limits whatever the width of long.
std::int32_t parseDecimal(const char *text) noexcept;

} // namespace pelco

#endif
