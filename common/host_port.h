// HOST:PORT as the tools read and write it wherever it appears: --listen,
// tcp:// and rfc2217:// lines, URLs and the Host header. HOST is a name, an
// IPv4 address or an IPv6 address in brackets ("[::1]:8080").
#ifndef PSP_COMMON_HOST_PORT_H
#define PSP_COMMON_HOST_PORT_H

#include <string>
#include <string_view>

namespace common {

struct HostPort {
  std::string host; // an IPv6 address without its brackets
  int port = -1;    // -1 where the port may be and was left out
};

// What a place that takes HOST:PORT allows beyond it.
struct HostPortRule {
  bool portOptional = false; // "HOST" alone, as in a Host header
  bool portZero = false;     // port 0: a listener's "any free port"
  bool hostOptional = false; // ":PORT"; the host is then ""
};

// False with the reason, for a message that names where the text came
// from: "no port (expected HOST:PORT)", "an IPv6 address goes in brackets,
// as in [::1]:7001", "the port must be a number from 1 to 65535, not 'x'".
bool parseHostPort(std::string_view text, const HostPortRule &rule,
                   HostPort &out, std::string &why);

// The port alone, as parseHostPort reads it: digits, 1..65535 (0 too when
// the rule allows it).
bool parsePort(std::string_view text, const HostPortRule &rule, int &port,
               std::string &why);

// The host as a URL or a Host header writes it: an IPv6 address in
// brackets.
std::string urlHost(std::string_view host);

// Text as one segment or query value of a URL: every byte but the
// unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX.
std::string percentEncoded(std::string_view text);

// A listener's address that stands for every address of the machine:
// 0.0.0.0, :: (or none).
bool isAnyAddress(std::string_view host);

// "host:port", an IPv6 host in brackets.
std::string joinHostPort(std::string_view host, int port);

} // namespace common

#endif
