// The server's access rules, token comparison and generation, loopback
// addresses and the --listen address.
#include "access.h"
#include "server.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace console {
namespace {

// 32 lowercase hex digits, the form generateToken() gives. kOther differs in the last digit alone,
// so a comparison that stops early would take it for this one.
const char *const kToken = "0123456789abcdef0123456789abcdef";
const char *const kOther = "0123456789abcdef0123456789abcdee";

// The token's bytes in hexadecimal, as the page offers it.
std::string hexOf(const std::string &text) {
  std::string hex;
  for (const char c : text) {
    constexpr const char *digits = "0123456789abcdef";
    // The cast keeps a byte of 0x80 or more from becoming a negative index where char is signed.
    // Each byte gives two digits, high half first: '0' is 0x30 and becomes "30", so a 32-character
    // token becomes 64 digits.
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

struct AccessCase {
  const char *name;
  const char *token; // the policy's; "" on loopback
  RequestFacts request;
  // 0 when the request is let through, otherwise the HTTP status of the refusal.
  int status;
};

// The connection comes in on the address the Host names, when it names one.
std::string localOf(const char *host) {
  const std::string text(host);
  if (!text.empty() && text.front() == '[')
    return text.substr(1, text.find(']') - 1);
  const bool address = !text.empty() && std::isdigit(text.front()) != 0;
  return address ? text.substr(0, text.rfind(':')) : "127.0.0.1";
}

// The fields are filled by position, and most are strings, so a changed order in RequestFacts
// could still compile here and in post() while putting values in the wrong place. Cases set the
// blank ones through with().
RequestFacts get(const char *path, const char *host = "127.0.0.1:8080") {
  return {"GET", path, host, "", "", "", "", localOf(host), false, ""};
}

RequestFacts post(const char *path, const char *type,
                  const char *host = "127.0.0.1:8080") {
  return {"POST", path, host, "", type, "", "", localOf(host), false, ""};
}

// Works on its own copy and calls the change at once, so a case can be written as one expression
// and its lambda may refer to the caller's locals.
template <typename F> RequestFacts with(RequestFacts r, F change) {
  change(r);
  return r;
}

// An origin is scheme, host and port together, and a difference in one of them is enough for a
// 403. With rebinding, a foreign name resolves to this machine, but the browser still sends that
// name as the Host, which is how it is told apart. Browsers send "null" for a page whose origin is
// opaque.
std::vector<AccessCase> loopbackCases() {
  return {
      {"loopback: the API without a token", "", get("/api/session"), 0},
      {"loopback: named localhost", "", get("/api/session", "localhost:8080"),
       0},
      {"loopback: IPv6", "", get("/api/session", "[::1]:8080"), 0},
      {"loopback: a foreign host name (rebinding)", "",
       get("/api/session", "camera.example:8080"), 403},
      {"loopback: the page's own origin", "",
       with(post("/api/move", "application/json"),
            [&](RequestFacts &r) { r.origin = "http://127.0.0.1:8080"; }),
       0},
      {"loopback: another origin", "",
       with(post("/api/move", "application/json"),
            [&](RequestFacts &r) { r.origin = "http://camera.example"; }),
       403},
      {"loopback: another port is another origin", "",
       with(get("/api/events"),
            [&](RequestFacts &r) { r.origin = "http://127.0.0.1:9999"; }),
       403},
      {"loopback: over TLS, the page's own origin is https", "",
       with(post("/api/move", "application/json"),
            [&](RequestFacts &r) {
              // The expected scheme follows from this flag: the Host is the same as without TLS,
              // but the page's own origin now begins with https.
              r.secure = true;
              r.origin = "https://127.0.0.1:8080";
            }),
       0},
      {"loopback: over TLS, the same address over http is another origin", "",
       with(post("/api/move", "application/json"),
            [&](RequestFacts &r) {
              r.secure = true;
              r.origin = "http://127.0.0.1:8080";
            }),
       403},
      {"loopback: an opaque origin", "",
       with(get("/api/session"), [&](RequestFacts &r) { r.origin = "null"; }),
       403},
  };
}

// Off loopback the Host must still name this server: the address the
// connection came in on, or a name of the machine or the configuration.
std::vector<AccessCase> hostCases() {
  // Replaces the local address that localOf() derived from the Host. The lambda keeps just the
  // pointer, so pass string literals.
  const auto on = [](const char *local) {
    return [local](RequestFacts &r) { r.local = local; };
  };
  return {
      {"host: the address it came in on", kToken, get("/", "192.0.2.7:8080"),
       0},
      {"host: a name of the machine", kToken,
       with(get("/", "dome-box:8080"), on("192.0.2.7")), 0},
      {"host: a configured name, any case", kToken,
       with(get("/", "Camera.Example.Net"), on("192.0.2.7")), 0},
      {"host: another address of the machine", kToken,
       with(get("/", "198.51.100.1:8080"), on("192.0.2.7")), 403},
      {"host: a foreign name (rebinding), even with the token", kToken,
       with(get("/api/session", "evil.example:8080"),
            [](RequestFacts &r) {
              // The token is right and the answer is still 403: the Host rule holds whatever the
              // credentials.
              r.local = "192.0.2.7";
              r.authorization = std::string("Bearer ") + kToken;
            }),
       403},
      {"host: an IPv4 client of a dual-stack listener", kToken,
       with(get("/", "192.0.2.7:8080"), on("::ffff:192.0.2.7")), 0},
      {"host: IPv6 in brackets", kToken, get("/", "[2001:db8::7]:8080"), 0},
      {"host: none", "", get("/", ""), 403},
      {"host: not a host at all", "", get("/", "127.0.0.1:8080/x"), 403},
  };
}

// A browser lets a foreign page post a form or plain text without asking the server first, but not
// JSON; requiring JSON shuts out such posts. Parameters after the type, such as the charset, do
// not matter.
std::vector<AccessCase> methodAndTypeCases() {
  return {
      {"POST with JSON and a charset", "",
       post("/api/move", "application/json; charset=utf-8"), 0},
      {"POST as a form", "",
       post("/api/move", "application/x-www-form-urlencoded"), 415},
      {"POST as text", "", post("/api/move", "text/plain"), 415},
      {"POST without a type", "", post("/api/move", ""), 415},
      {"PUT", "",
       with(post("/api/move", "application/json"),
            [&](RequestFacts &r) { r.method = "PUT"; }),
       405},
  };
}

// The page at "/" loads without the token so that it can then supply it; the API paths answer 401
// without it. Browser event streams and web sockets cannot set an Authorization header, hence the
// parameter and the protocol as other ways to carry the token.
std::vector<AccessCase> tokenCases() {
  const std::string bearer = std::string("Bearer ") + kToken;
  return {
      {"token: the page itself needs none", kToken, get("/", "192.0.2.7:8080"),
       0},
      {"token: the API without it", kToken,
       get("/api/session", "192.0.2.7:8080"), 401},
      {"token: the event stream without it", kToken,
       get("/api/events", "192.0.2.7:8080"), 401},
      {"token: as a bearer header", kToken,
       with(get("/api/session", "192.0.2.7:8080"),
            [&](RequestFacts &r) { r.authorization = bearer; }),
       0},
      {"token: as the stream's parameter", kToken,
       with(get("/api/events", "192.0.2.7:8080"),
            [&](RequestFacts &r) { r.tokenParameter = kToken; }),
       0},
      {"token: as the socket's protocol, in hex", kToken,
       with(get("/api/socket", "192.0.2.7:8080"),
            [&](RequestFacts &r) {
              r.protocols = "ptzhost, ptzhost.token." + hexOf(kToken);
            }),
       0},
      {"token: another token as the socket's protocol", kToken,
       with(get("/api/socket", "192.0.2.7:8080"),
            [&](RequestFacts &r) {
              // Well-formed hex of the wrong token: its last byte is 65 ('e') where 66 ('f') is
              // expected.
              r.protocols = "ptzhost, ptzhost.token." + hexOf(kOther);
            }),
       401},
      {"token: as the socket's protocol, but not in hex", kToken,
       with(get("/api/socket", "192.0.2.7:8080"),
            [&](RequestFacts &r) {
              // The raw token is itself made of hex digits, so it may well decode, but to 16 bytes
              // that are not the 32-character token.
              r.protocols = std::string("ptzhost, ptzhost.token.") + kToken;
            }),
       401},
      {"token: the console's protocol alone", kToken,
       with(get("/api/socket", "192.0.2.7:8080"),
            [&](RequestFacts &r) { r.protocols = "ptzhost"; }),
       401},
      {"token: wrong in its last digit", kToken,
       with(get("/api/session", "192.0.2.7:8080"),
            [&](RequestFacts &r) {
              r.authorization = bearer;
              // Turns the final 'f' into '0' and keeps the length, so the content alone decides.
              r.authorization.back() = '0';
            }),
       401},
      {"token: a prefix of it", kToken,
       with(get("/api/session", "192.0.2.7:8080"),
            [&](RequestFacts &r) { r.tokenParameter = "0123456789abcdef"; }),
       401},
      {"token: POST with it still needs JSON", kToken,
       with(post("/api/move", "text/plain", "192.0.2.7:8080"),
            [&](RequestFacts &r) { r.authorization = bearer; }),
       415},
      {"token: a foreign origin even with it", kToken,
       with(post("/api/move", "application/json", "192.0.2.7:8080"),
            [&](RequestFacts &r) {
              // A valid token does not excuse a foreign origin: 403, not 0.
              r.authorization = bearer;
              r.origin = "http://camera.example";
            }),
       403},
      {"token: required on loopback too when given", kToken,
       get("/api/session"), 401},
  };
}

TEST(Access, AppliesTheRules) {
  // Names are given in lower case; the host case "Camera.Example.Net" relies on a comparison that
  // ignores case.
  const AccessPolicy names{"", {"dome-box", "camera.example.net"}};
  for (const auto &group :
       {loopbackCases(), hostCases(), methodAndTypeCases(), tokenCases()})
    for (const AccessCase &c : group) {
      // Each case gets a fresh copy of the policy, so one case's token cannot reach the next.
      AccessPolicy policy = names;
      policy.token = c.token;
      const Refusal refused = checkAccess(policy, c.request);
      EXPECT_EQ(refused.status, c.status) << c.name << ": " << refused.reason;
    }
}

TEST(Access, NamesTheMachineAndTheConfiguredNames) {
  const std::vector<std::string> names = machineNames({"camera.example"});
  // Stops the test here if entries are lacking, since the lines below index into the list. The
  // order is the machine's name, the same with ".local", then the configured names.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[1], names[0] + ".local");
  EXPECT_EQ(names.back(), "camera.example");
}

TEST(Access, ComparesTokensWhole) {
  struct Row {
    const char *given;
    const char *expected;
    bool same;
  };
  // The differences sit at the end, at the start and past the end. The row with one digit too many
  // would pass a comparison that looked at the expected length alone.
  const Row rows[] = {
      {kToken, kToken, true},
      {"0123456789abcdef0123456789abcdee", kToken, false},
      {"1123456789abcdef0123456789abcdef", kToken, false},
      {"0123456789abcdef0123456789abcdef0", kToken, false},
      {"", kToken, false},
      {"", "", false}, // no token is never a match
  };
  for (const Row &row : rows)
    EXPECT_EQ(sameToken(row.given, row.expected), row.same)
        << "'" << row.given << "' against '" << row.expected << "'";
}

TEST(Access, GeneratesFreshTokens) {
  // 32 hex digits hold 128 bits, so two equal tokens in a row would point to a broken generator,
  // not to chance.
  const std::string a = generateToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, generateToken());
}

TEST(Access, TellsLoopbackAddresses) {
  for (const char *host :
       {"127.0.0.1", "localhost", "LOCALHOST", "::1", "[::1]"})
    EXPECT_TRUE(isLoopback(host)) << host;
  for (const char *host :
       {"0.0.0.0", "127.0.0.2", "192.0.2.7", "::", "", "localhost.example"})
    EXPECT_FALSE(isLoopback(host)) << host;
}

TEST(ParseListen, ReadsHostAndPort) {
  struct Row {
    const char *text;
    const char *host;
    int port;
    bool ok;
  };
  const Row rows[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, true},
      {"0.0.0.0:0", "0.0.0.0", 0, true},
      {"[::1]:9000", "::1", 9000, true},
      {":8081", "127.0.0.1", 8081, true},
      {"localhost", "", 0, false},
      {"127.0.0.1:", "", 0, false},
      {"127.0.0.1:65536", "", 0, false},
      {"127.0.0.1:80x", "", 0, false},
      {"::1:80", "", 0, false},
      {"[::1]", "", 0, false},
  };
  for (const Row &row : rows) {
    // Fresh for each row, so a value parsed earlier cannot satisfy a later check.
    ServeOptions options;
    std::string error;
    const bool ok = parseListen(row.text, options, error);
    EXPECT_EQ(ok, row.ok) << row.text << ": " << error;
    // Host and port are compared after a success that was expected; in the refused rows those
    // columns are mere fillers.
    if (ok && row.ok) {
      EXPECT_EQ(options.host, row.host) << row.text;
      EXPECT_EQ(options.port, row.port) << row.text;
    }
  }
}

} // namespace
} // namespace console
