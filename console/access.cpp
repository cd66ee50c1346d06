// Who may use the server: the checks on each request, tokens, loopback.
#include "access.h"

#include "host_port.h"
#include "network_interfaces.h"
#include "tool_rules.h"

#include <boost/asio/ip/host_name.hpp>

#include <algorithm>
#include <cstdio>
#include <random>

namespace console {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// An IPv4 connection to a dual-stack listener comes in on ::ffff:a.b.c.d.
std::string_view plainAddress(std::string_view address) {
  constexpr std::string_view mapped = "::ffff:";
  return address.size() > mapped.size() &&
                 common::sameButCase(address.substr(0, mapped.size()),
                                     mapped) &&
                 address.find('.') != std::string_view::npos
             ? address.substr(mapped.size())
             : address;
}

bool namesThisServer(const AccessPolicy &policy, const RequestFacts &request,
                     std::string_view name) {
  // Loopback names pass whatever address the connection came in on.
  if (isLoopback(name) ||
      common::sameButCase(name, plainAddress(request.local)))
    return true;
  return std::any_of(policy.names.begin(), policy.names.end(),
                     [name](const std::string &allowed) {
                       return common::sameButCase(name, allowed);
                     });
}

} // namespace

bool isLoopback(std::string_view host) {
  constexpr std::string_view names[] = {"127.0.0.1", "localhost", "::1",
                                        "[::1]"};
  return std::any_of(std::begin(names), std::end(names),
                     [host](std::string_view name) {
                       return common::sameButCase(host, name);
                     });
}

std::vector<std::string> reachableHosts(const std::string &host) {
  // A specific host is its own answer, and the interfaces are not consulted.
  if (!common::isAnyAddress(host))
    return {host};
  std::vector<std::string> hosts;
  // Addresses of interfaces that are down are passed over, and one that appears on two interfaces
  // is listed once.
  for (const platform::NetworkInterface &each : platform::networkInterfaces())
    for (const platform::InterfaceAddress &address : each.ipv4)
      if (each.up &&
          std::find(hosts.begin(), hosts.end(), address.address) == hosts.end())
        hosts.emplace_back(address.address);
  // Loopback first: the one address that always answers on this machine.
  std::stable_partition(hosts.begin(), hosts.end(),
                        [](const std::string &h) { return isLoopback(h); });
  // With no IPv4 address up, the caller still gets one entry, so the result is never empty.
  if (hosts.empty())
    hosts.emplace_back("127.0.0.1");
  return hosts;
}

std::string generateToken() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    // Eight digits and the terminating NUL. The zero padding in the format keeps each word at
    // eight digits, so a small draw such as 0x2a gives "0000002a" and the token stays 32 long.
    char word[9];
    std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
    token += word;
  }
  return token;
}

std::string tokenProblem(std::string_view host, std::string_view token) {
  // An empty token is no problem here, since leaving it out asks for a generated one.
  if (isLoopback(host) || token.empty() || token.size() >= kMinRemoteToken)
    return "";
  return "--token: a token for a listener off loopback needs at least " +
         std::to_string(kMinRemoteToken) +
         " characters (128 bits of A-Z, a-z, 0-9, - and _), not " +
         std::to_string(token.size()) + "; leave it out to have one made";
}

bool sameToken(std::string_view given, std::string_view expected) {
  // Seeding with the lengths makes unequal lengths differ even where the longer text ends in NUL
  // bytes, which the loop below would match against its filler zeros.
  std::size_t difference = given.size() ^ expected.size();
  const std::size_t length = std::max(given.size(), expected.size());
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a =
        i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b =
        i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
    // Differences are gathered with OR and the loop runs to the end; returning at the first
    // mismatch would reveal its position through the time taken.
    difference |= static_cast<std::size_t>(a ^ b);
  }
  // An empty expected token matches nothing, not even an empty given one, so a caller that
  // requires no token has to skip this comparison, as checkAccess does.
  return difference == 0 && !expected.empty();
}

Refusal checkReach(const AccessPolicy &policy, const RequestFacts &request) {
  common::HostPort host;
  std::string why;
  // The host is parsed first because the name test needs it without its port.
  if (!common::parseHostPort(request.host, {true, false, false}, host, why) ||
      !namesThisServer(policy, request, host.host))
    return {403, "the Host header must name this server (see --host-name)"};
  if (!request.origin.empty() &&
      !common::sameButCase(request.origin,
                           (request.secure ? "https://" : "http://") +
                               request.host))
    return {403, "refused: a request from another page"};
  return {};
}

bool isMediaType(std::string_view contentType,
                 const std::vector<std::string_view> &accepted) {
  // "application/json; charset=utf-8" is cut to "application/json". Without a semicolon find
  // returns npos and the whole text is kept.
  std::string_view media = contentType.substr(0, contentType.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t'))
    media.remove_suffix(1);
  return std::any_of(accepted.begin(), accepted.end(),
                     [media](std::string_view type) {
                       return common::sameButCase(media, type);
                     });
}

namespace {

// Each item of a comma-separated header list, without its blanks.
template <typename Each> void forEachItem(std::string_view list, Each each) {
  // An empty list yields no items, and a trailing comma adds none, but "a,,b" passes an empty item
  // between the two.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view()
                                           : list.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
      item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
      item.remove_suffix(1);
    each(item);
  }
}

using common::hexDigit;

} // namespace

bool offersSocketProtocol(std::string_view protocols) {
  bool offered = false;
  forEachItem(protocols, [&offered](std::string_view item) {
    // The comparison is exact, case included, unlike that of host names and media types.
    offered = offered || item == kSocketProtocol;
  });
  return offered;
}

std::string socketProtocolToken(std::string_view protocols) {
  constexpr std::string_view prefix = "ptzhost.token.";
  std::string token;
  forEachItem(protocols, [&](std::string_view item) {
    // The first item that decodes to a non-empty token wins. The parity test leaves out an item
    // with an odd number of digits after the prefix, whose last digit would have no partner.
    if (!token.empty() || !startsWith(item, prefix) ||
        item.size() % 2 != prefix.size() % 2)
      return;
    item.remove_prefix(prefix.size());
    // Decoded into a local first: a bad digit returns from the lambda alone, leaving token empty
    // so that a later item may still supply it.
    std::string bytes;
    for (std::size_t i = 0; i + 1 < item.size(); i += 2) {
      const int high = hexDigit(item[i]);
      const int low = hexDigit(item[i + 1]);
      if (high < 0 || low < 0)
        return;
      // "41" gives 4 * 16 + 1 = 65, the letter A.
      bytes.push_back(static_cast<char>(high * 16 + low));
    }
    token = bytes;
  });
  return token;
}

Refusal checkAccess(const AccessPolicy &policy, const RequestFacts &request) {
  // Host and Origin are judged before the token, so a request that fails both gets 403 rather than
  // 401.
  if (Refusal refused = checkReach(policy, request))
    return refused;
  // Other paths, the health check among them, need no token, and an empty policy token switches
  // the check off for all paths.
  if ((startsWith(request.path, "/api/") || request.path == kMetricsPath) &&
      !policy.token.empty()) {
    constexpr std::string_view bearer = "Bearer ";
    // Kept in a named string because the view chosen below may point into it until the comparison
    // is done.
    const std::string fromSocket = socketProtocolToken(request.protocols);
    // One source is chosen, not tried in turn: a bearer header with a wrong token is refused even
    // if the socket protocol or the parameter carries the right one. The query parameter comes
    // last.
    const std::string_view given =
        startsWith(request.authorization, bearer)
            ? std::string_view(request.authorization).substr(bearer.size())
        : !fromSocket.empty() ? std::string_view(fromSocket)
                              : std::string_view(request.tokenParameter);
    if (!sameToken(given, policy.token))
      return {401, "an access token is required"};
  }
  // Reads end here, so the content type matters for POST alone; HEAD is allowed as GET is.
  if (request.method == "GET" || request.method == "HEAD")
    return {};
  if (request.method != "POST")
    return {405, "method not allowed"};
  if (!isMediaType(request.contentType, {"application/json"}))
    return {415, "the body must be application/json"};
  return {};
}

std::vector<std::string> machineNames(const std::vector<std::string> &extra) {
  std::vector<std::string> names;
  boost::system::error_code error;
  // The error_code overload reports failure without throwing; the list then holds just the extra
  // names.
  const std::string own = boost::asio::ip::host_name(error);
  if (!error && !own.empty()) {
    names.push_back(own);
    names.push_back(own + ".local");
  }
  names.insert(names.end(), extra.begin(), extra.end());
  return names;
}

} // namespace console
