// Checking a settings text with the driver's own scan of it.
#include "settings_check.h"

#include "settings.h"
#include "tool_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

namespace ptzhost {
namespace {

// The text without the blanks around it, which the driver passes over.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
  };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// An optional sign, then digits only.
bool isDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The configured address whose frames the driver would send for the
// number: it puts the number minus 1 on the wire, in one byte.
int domeDriven(std::int32_t number) {
  return static_cast<int>((static_cast<std::uint32_t>(number) - 1u) & 0xFFu) +
         1;
}

std::string valueProblem(const char *value) {
  const std::string_view number = trimmed(value);
  const std::int32_t read = pelco::parseDecimal(value);
  const std::string driven =
      ": the driver would drive dome " + std::to_string(domeDriven(read));
  if (!isDecimal(number))
    return "address '" + std::string(value) + "' is not a decimal number" +
           driven;
  std::int32_t n = 0;
  if (!common::parseInt32(number, n) || !common::isAddress(n))
    return "address " + std::string(number) + " is outside " +
           std::to_string(common::kMinAddress) + ".." +
           std::to_string(common::kMaxAddress) + driven;
  return "";
}

} // namespace

std::string settingsProblem(const std::string &text) {
  constexpr std::string_view kAddress = "address";
  pelco::ParameterIterator it;
  for (it.first(text.c_str()); it.valid(); it.next()) {
    const std::string_view name = it.currentName();
    if (name == kAddress) {
      if (std::string problem = valueProblem(it.value); !problem.empty())
        return problem;
    } else if (common::sameButCase(name, kAddress)) {
      return "a parameter named '" + std::string(name) +
             "': the driver reads the address from 'address' only, and "
             "ignores it";
    }
  }
  return "";
}

} // namespace ptzhost
