// Header lookup and the query of a target.
#include "http_exchange.h"

#include "tool_rules.h"

namespace common {
namespace {

// Reads parts of a request already held in memory. query cuts the target at '?', '&' and '='
// before it passes the pieces through decoded, so an encoded %26 or %3D stays inside its name or
// value. header and path return views into the request, which must outlive them.
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // -1 marks what is not a whole %XX; its percent sign is then kept, so "100%" comes out
    // unchanged.
    const int high =
        text[i] == '%' && i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

} // namespace

std::string_view HttpRequest::header(std::string_view name) const {
  for (const auto &[field, value] : headers)
    if (sameButCase(field, name))
      return value;
  return {};
}

std::string_view HttpRequest::path() const {
  const std::string_view whole(target);
  return whole.substr(0, whole.find('?'));
}

// The first match wins. A missing parameter, "a" and "a=" give the same empty string.
std::string HttpRequest::query(std::string_view name) const {
  const std::size_t mark = target.find('?');
  if (mark == std::string::npos)
    return {};
  std::string_view rest = std::string_view(target).substr(mark + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (decoded(pair.substr(0, equals)) == name)
      return equals == std::string_view::npos
                 ? std::string()
                 : decoded(pair.substr(equals + 1));
    if (end == std::string_view::npos)
      break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

} // namespace common
