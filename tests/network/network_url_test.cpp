// The addresses of lines on the network: what counts as one rather than a
// device path, what reads, and the words for what does not.
#include "network_line.h"

#include <gtest/gtest.h>

namespace {

using platform::NetworkScheme;
using platform::NetworkUrl;

// The flag says only whether the text is taken for a network address, not whether it would parse.
struct Kind {
  const char *text;
  bool network;
};

constexpr Kind kKinds[] = {
    {"tcp://dome:7001", true},
    {"rfc2217://[::1]:7001", true},
    {"udp://dome:7001", true}, // refused by the parser, in words
    {"/dev/ttyUSB0", false},
    {"/dev/pts/3", false},
    {"COM3", false},
    {R"(\\.\COM10)", false},
    {"./tcp://dome:7001", false},
    {"://dome:7001", false},
    {"", false},
};

TEST(NetworkUrl, TellsANetworkAddressFromADevicePath) {
  for (const Kind &row : kKinds) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(platform::isNetworkUrl(row.text), row.network);
  }
}

// The fields hold what the parser should give back, with the host as it is to be looked up: no
// brackets around an IPv6 address.
struct Good {
  const char *text;
  const char *host;
  NetworkScheme scheme;
  int port;
};

// The scheme is read in any case, but the host keeps its own, as Dome_2 does. An IPv6 zone such as
// %eth0 stays part of the host. Ports 1 and 65535 are the two ends of the range.
const Good kGood[] = {
    {"tcp://127.0.0.1:7001", "127.0.0.1", NetworkScheme::Tcp, 7001},
    {"rfc2217://dome-1.example.net:4001", "dome-1.example.net",
     NetworkScheme::Rfc2217, 4001},
    {"RFC2217://Dome_2:1", "Dome_2", NetworkScheme::Rfc2217, 1},
    {"tcp://[::1]:65535", "::1", NetworkScheme::Tcp, 65535},
    {"rfc2217://[fe80::1%eth0]:7001", "fe80::1%eth0", NetworkScheme::Rfc2217,
     7001},
    {"tcp://[::ffff:192.0.2.1]:7001", "::ffff:192.0.2.1", NetworkScheme::Tcp,
     7001},
};

TEST(NetworkUrl, ReadsSchemeHostAndPort) {
  for (const Good &row : kGood) {
    SCOPED_TRACE(row.text);
    NetworkUrl url;
    std::string error;
    // A row that does not parse ends the test here, since its fields would mean nothing.
    ASSERT_TRUE(platform::parseNetworkUrl(row.text, url, error)) << error;
    EXPECT_EQ(url.scheme, row.scheme);
    EXPECT_EQ(url.host, row.host);
    EXPECT_EQ(url.port, row.port);
  }
}

// The error is a fragment, so a row can give just the part that sets it apart.
struct Bad {
  const char *text;
  const char *error;
};

// The port is all the text after the colon, so 7001/ and 70a fail whole instead of being read as
// far as the digits go. An IPv6 address without brackets is refused because its last colon could
// belong to the address or to the port.
constexpr Bad kBad[] = {
    {"/dev/ttyUSB0", "expected tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"udp://dome:7001", "unknown scheme 'udp'"},
    {"telnet://dome:23", "unknown scheme 'telnet'"},
    {"tcp://dome", "no port (expected HOST:PORT)"},
    {"tcp://", "no port"},
    {"tcp://:7001", "no host before the port"},
    {"tcp://::1:7001", "an IPv6 address goes in brackets, as in [::1]:7001"},
    {"tcp://[::1:7001", "the IPv6 address has no closing bracket"},
    {"tcp://[::1]", "no port after the IPv6 address"},
    {"tcp://[::1]7001", "no port after the IPv6 address"},
    {"tcp://[dome]:7001", "'dome' in brackets is not an IPv6 address"},
    {"tcp://[]:7001", "'' in brackets is not an IPv6 address"},
    {"tcp://dome:0", "the port must be a number from 1 to 65535, not '0'"},
    {"tcp://dome:65536", "from 1 to 65535, not '65536'"},
    {"tcp://dome:123456", "from 1 to 65535, not '123456'"},
    {"tcp://dome:-1", "from 1 to 65535, not '-1'"},
    {"tcp://dome:", "from 1 to 65535, not ''"},
    {"tcp://dome:70a", "from 1 to 65535, not '70a'"},
    {"tcp://dome:7001/", "from 1 to 65535, not '7001/'"},
    {"tcp://my dome:7001", "'my dome' is not a host name or address"},
    {"tcp://user@dome:7001", "'user@dome' is not a host name or address"},
};

TEST(NetworkUrl, SaysWhatIsWrong) {
  for (const Bad &row : kBad) {
    SCOPED_TRACE(row.text);
    NetworkUrl url;
    std::string error;
    EXPECT_FALSE(platform::parseNetworkUrl(row.text, url, error));
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message opens by quoting the address as it was given.
    EXPECT_EQ(
        error.rfind(std::string("network address '") + row.text + "': ", 0), 0U)
        << error;
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}

// A listener also takes port 0, a port the system picks; nothing past
// 65535 and no other text.
TEST(NetworkUrl, ForAListenerTakesPortZero) {
  NetworkUrl url;
  std::string error;
  ASSERT_TRUE(platform::parseNetworkUrl("tcp://[::1]:0", url, error, true))
      << error;
  EXPECT_EQ(url.host, "::1");
  EXPECT_EQ(url.port, 0);
  EXPECT_FALSE(platform::parseNetworkUrl("tcp://dome:65536", url, error, true));
  EXPECT_NE(error.find("from 0 to 65535, not '65536'"), std::string::npos)
      << error;
}

} // namespace
