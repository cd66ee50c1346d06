// The one reader and writer of HOST:PORT.
#include "host_port.h"

#include <algorithm>
#include <cctype>

namespace common {
namespace {

// Splits HOST:PORT text into its parts and joins them again. parseHostPort hands text that starts
// with a bracket to readBracketed and splits other text at its last colon; both ways read the port
// with parsePort, so its rules are the same in either form. A failed read returns false with the
// reason in `why`. urlHost and joinHostPort put back the brackets that reading took off.
bool isHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ||
         c == '.' || c == '_';
}

// The inside of "[...]": hex digits, colons and dots, then maybe %ZONE.
bool isIpv6Literal(std::string_view text) {
  const std::size_t zone = text.find('%');
  const std::string_view address = text.substr(0, zone);
  const bool plain = std::all_of(address.begin(), address.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' ||
           c == '.';
  });
  // A percent sign needs at least one character after it: "fe80::1%eth0" passes, "fe80::1%" does
  // not.
  const bool zoneOk =
      zone == std::string_view::npos ||
      (zone + 1 < text.size() &&
       std::all_of(text.begin() + static_cast<std::ptrdiff_t>(zone) + 1,
                   text.end(), isHostChar));
  return plain && zoneOk && address.find(':') != std::string_view::npos;
}

// "[V6]" and what follows it.
bool readBracketed(std::string_view text, const HostPortRule &rule,
                   HostPort &out, std::string &why) {
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) {
    why = "the IPv6 address has no closing bracket";
    return false;
  }
  // For "[::1]:8080" close is 4, so the host is the 3 characters from index 1 and the rest is
  // ":8080".
  const std::string_view host = text.substr(1, close - 1);
  if (!isIpv6Literal(host)) {
    why = "'" + std::string(host) + "' in brackets is not an IPv6 address";
    return false;
  }
  // Set before the port is known to be good, which is why parseHostPort passes a local HostPort
  // and copies it out only on success.
  out.host = std::string(host);
  const std::string_view rest = text.substr(close + 1);
  if (rest.empty() && rule.portOptional)
    return true;
  if (rest.empty() || rest.front() != ':') {
    why = "no port after the IPv6 address (expected [ADDRESS]:PORT)";
    return false;
  }
  return parsePort(rest.substr(1), rule, out.port, why);
}

} // namespace

bool parsePort(std::string_view text, const HostPortRule &rule, int &port,
               std::string &why) {
  const int lowest = rule.portZero ? 0 : 1;
  int value = -1;
  // At most five digits keep the value within 99999, so the sum cannot overflow. Other text leaves
  // it at -1, below either lowest, and so gets the same error as a port out of range.
  if (!text.empty() && text.size() <= 5 &&
      std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      })) {
    value = 0;
    for (const char c : text)
      value = value * 10 + (c - '0');
  }
  if (value < lowest || value > 65535) {
    why = "the port must be a number from " + std::to_string(lowest) +
          " to 65535, not '" + std::string(text) + "'";
    return false;
  }
  port = value;
  return true;
}

bool parseHostPort(std::string_view text, const HostPortRule &rule,
                   HostPort &out, std::string &why) {
  HostPort read;
  if (!text.empty() && text.front() == '[') {
    if (!readBracketed(text, rule, read, why))
      return false;
    out = read;
    return true;
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos && !rule.portOptional) {
    why = "no port (expected HOST:PORT)";
    return false;
  }
  const std::string_view host = text.substr(0, colon);
  // A bare "::1" split at its last colon leaves ":" as the host; a colon still there means an
  // address without brackets.
  if (host.find(':') != std::string_view::npos) {
    why = "an IPv6 address goes in brackets, as in [::1]:7001";
    return false;
  }
  if (host.empty() && !rule.hostOptional) {
    why = "no host before the port";
    return false;
  }
  if (!std::all_of(host.begin(), host.end(), isHostChar)) {
    why = "'" + std::string(host) + "' is not a host name or address";
    return false;
  }
  read.host = std::string(host);
  // A colon commits the text to a port: "host:" fails even where the port is optional, while
  // "host" alone keeps -1.
  if (colon != std::string_view::npos &&
      !parsePort(text.substr(colon + 1), rule, read.port, why))
    return false;
  out = read;
  return true;
}

// The host must come without brackets, as parseHostPort gives it; "[::1]" would get a second pair.
std::string urlHost(std::string_view host) {
  return host.find(':') != std::string_view::npos
             ? "[" + std::string(host) + "]"
             : std::string(host);
}

std::string percentEncoded(std::string_view text) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4U];
      out += kHex[byte & 0x0FU];
    }
  }
  return out;
}

bool isAnyAddress(std::string_view host) {
  return host.empty() || host == "0.0.0.0" || host == "::";
}

std::string joinHostPort(std::string_view host, int port) {
  return urlHost(host) + ":" + std::to_string(port);
}

} // namespace common
