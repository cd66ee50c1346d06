// Who may use the console: the checks on each request, tokens, loopback.
#include "access.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace ptzconsole {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return out;
}

// The host part of a Host header: "name:port", "[v6]:port" or "name".
std::string_view hostName(std::string_view header) {
  if (!header.empty() && header.front() == '[') {
    std::size_t close = header.find(']');
    return close == std::string_view::npos ? header
                                           : header.substr(0, close + 1);
  }
  std::size_t colon = header.find(':');
  return colon == std::string_view::npos ? header : header.substr(0, colon);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

} // namespace

bool isLoopback(std::string_view host) {
  const std::string name = lower(host);
  return name == "127.0.0.1" || name == "localhost" || name == "::1" ||
         name == "[::1]";
}

std::string generateToken() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char word[9];
    std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
    token += word;
  }
  return token;
}

bool sameToken(std::string_view given, std::string_view expected) {
  std::size_t difference = given.size() ^ expected.size();
  const std::size_t length = std::max(given.size(), expected.size());
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a =
        i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b =
        i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    difference |= static_cast<std::size_t>(a ^ b);
  }
  return difference == 0 && !expected.empty();
}

int checkAccess(const AccessPolicy &policy, const RequestFacts &request) {
  if (!request.origin.empty() &&
      lower(request.origin) != "http://" + lower(request.host))
    return 403;
  if (policy.token.empty() && !isLoopback(hostName(request.host)))
    return 403;
  if (startsWith(request.path, "/api/") && !policy.token.empty()) {
    constexpr std::string_view bearer = "Bearer ";
    const std::string_view given =
        startsWith(request.authorization, bearer)
            ? std::string_view(request.authorization).substr(bearer.size())
            : std::string_view(request.tokenParameter);
    if (!sameToken(given, policy.token))
      return 401;
  }
  if (request.method == "GET" || request.method == "HEAD")
    return 0;
  if (request.method != "POST")
    return 405;
  const std::string type = lower(request.contentType);
  if (type != "application/json" && !startsWith(type, "application/json;"))
    return 415;
  return 0;
}

} // namespace ptzconsole
