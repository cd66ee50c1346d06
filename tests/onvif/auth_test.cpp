// Users: WS-UsernameToken password digests against known answers, with the
// creation window and replayed nonces; HTTP Digest against RFC 2617's
// example and the front end's own challenge; which operations need a user;
// and reading users safely.
#include "onvif_fixture.h"

#include "users.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <fstream>

namespace onvif::testing {
namespace {

// Computed here with OpenSSL directly, not through the front end's code.
std::string digestOf(const EVP_MD *type, const std::string &data) {
  // The buffer holds the longest digest OpenSSL can make, and size comes back as the length really
  // written: 20 bytes for SHA-1, 16 for MD5.
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &size, type, nullptr);
  // Raw bytes, not text: the length is passed because a digest may contain a zero byte, which
  // would end a C string early.
  return {reinterpret_cast<const char *>(out.data()), size};
}

std::string base64Of(const std::string &bytes) {
  // Four characters for every three bytes begun, plus one for the terminator that EVP_EncodeBlock
  // writes. A SHA-1 digest of 20 bytes gives 4 * 7 + 1 = 29.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                      reinterpret_cast<const unsigned char *>(bytes.data()),
                      static_cast<int>(bytes.size()));
  // EVP_EncodeBlock's count leaves out the terminator, so this cuts it off: 29 becomes 28 for a
  // SHA-1 digest.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Lower case matters, since authorization() hashes this text again as part of the Digest response.
std::string md5Hex(const std::string &text) {
  std::string hex;
  for (const char c : digestOf(EVP_md5(), text)) {
    std::array<char, 3> two{};
    // Without the cast a byte such as 0xE6 would, where char is signed, widen to a negative int,
    // print as ffffffe6 and be cut to "ff" by the three-character buffer.
    std::snprintf(two.data(), two.size(), "%02x",
                  static_cast<unsigned char>(c));
    hex += two.data();
  }
  return hex;
}

const char *const kDigestType =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-username-token-profile-1.0#PasswordDigest";

// A UsernameToken whose defaults are a right one for withUser()'s admin, created at the device's
// starting time. A test changes just the field it is about, and header() computes the digest from
// the fields as they then stand.
struct Token {
  std::string user = "admin";
  std::string password = "secret";
  std::string nonce = "0123456789abcdef";
  std::string created = "2024-05-01T12:00:00Z";
  std::string type = kDigestType;
  bool withNonce = true;
  bool withCreated = true;

  // The digest covers the nonce's raw bytes, while the header carries them in Base64. It is
  // computed over nonce and Created even when withNonce or withCreated leaves them out of the XML,
  // so such a token lacks the element but has the digest of a complete one. User, type and Created
  // go in unescaped and must hold no markup characters.
  std::string header() const {
    const std::string digest =
        base64Of(digestOf(EVP_sha1(), nonce + created + password));
    std::string out =
        "<wsse:Security s:mustUnderstand=\"1\" xmlns:wsse=\"http://docs.oasis-"
        "open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
        "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-"
        "wssecurity-utility-1.0.xsd\"><wsse:UsernameToken><wsse:Username>" +
        user + "</wsse:Username><wsse:Password Type=\"" + type + "\">" +
        digest + "</wsse:Password>";
    if (withNonce)
      out +=
          "<wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
          "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
          base64Of(nonce) + "</wsse:Nonce>";
    if (withCreated)
      out += "<wsu:Created>" + created + "</wsu:Created>";
    return out + "</wsse:UsernameToken></wsse:Security>";
  }
};

// Two users, so that tests can tell what is kept for one user from what is kept for the device as
// a whole.
Options withUser() {
  Options options = Device::defaults();
  options.auth.users = {{"admin", "secret"}, {"operator", "other"}};
  return options;
}

const char *const kGetStatus =
    "<tptz:GetStatus xmlns:tptz=\"http://www.onvif.org/"
    "ver20/ptz/wsdl\"><tptz:ProfileToken>Profile_1"
    "</tptz:ProfileToken></tptz:GetStatus>";

// Sends GetStatus, a reading, whatever the token. The digest does not depend on the body, so the
// same token would fit another operation as well.
Reply withToken(Device &device, const Token &token) {
  return device.call("/onvif/ptz_service", soap(kGetStatus, token.header()));
}

// The literal is checked against the test's own helpers first, then against passwordDigest, then a
// whole request is sent. The step that fails tells whether the helper, the digest function or the
// handling of the header is at fault.
TEST(UsernameToken, DigestOfNonceCreatedAndPasswordKnownAnswer) {
  // Base64(SHA-1("0123456789abcdef" "2024-05-01T12:00:00Z" "secret")).
  EXPECT_EQ(base64Of(digestOf(EVP_sha1(),
                              "0123456789abcdef2024-05-01T12:00:00Zsecret")),
            "1HAxpjaBURMOc33Cor0EH7x9dzs=");
  EXPECT_EQ(
      passwordDigest("0123456789abcdef", "2024-05-01T12:00:00Z", "secret"),
      "1HAxpjaBURMOc33Cor0EH7x9dzs=");
  Device device(withUser());
  EXPECT_EQ(withToken(device, Token{}).status(), 200);
}

TEST(UsernameToken, RefusesTokensThatAreIncompleteOutOfTimeOrWrong) {
  struct Row {
    const char *name;
    Token token;
    const char *reason; // what the refusal says; null: accepted
  };
  // Returns a default token after one change, so that each row states just its difference from the
  // right one.
  const auto make = [](auto change) {
    Token token;
    change(token);
    return token;
  };
  // The device's clock stands at 12:00:00Z and the window is 300 s either way: 4 minutes are 240 s
  // and pass, 6 minutes are 360 s and do not. The row with an offset, 14:04:00.25+02:00, is
  // 12:04:00.25Z, so it passes only if both the offset and the fraction are read.
  const Row rows[] = {
      {"right", Token{}, nullptr},
      {"the other user", make([](Token &t) {
         t.user = "operator";
         t.password = "other";
       }),
       nullptr},
      {"wrong password", make([](Token &t) { t.password = "guess"; }),
       "user name or password is wrong"},
      {"unknown user", make([](Token &t) { t.user = "root"; }),
       "user name or password is wrong"},
      {"no nonce", make([](Token &t) { t.withNonce = false; }),
       "needs a Nonce and a Created"},
      {"no creation time", make([](Token &t) { t.withCreated = false; }),
       "needs a Nonce and a Created"},
      {"plain-text password type", make([](Token &t) {
         // The digest itself stays right, so the refusal can come from the Type alone.
         t.type = "http://docs.oasis-open.org/wss/2004/01/"
                  "oasis-200401-wss-username-token-profile-1.0#PasswordText";
       }),
       "must be a PasswordDigest"},
      {"created 4 minutes ago",
       make([](Token &t) { t.created = "2024-05-01T11:56:00Z"; }), nullptr},
      {"created 6 minutes ago",
       make([](Token &t) { t.created = "2024-05-01T11:54:00Z"; }),
       "more than 300 s from the device's time"},
      {"created 4 minutes ahead, as an offset",
       make([](Token &t) { t.created = "2024-05-01T14:04:00.25+02:00"; }),
       nullptr},
      {"created 6 minutes ahead",
       make([](Token &t) { t.created = "2024-05-01T12:06:00Z"; }),
       "more than 300 s from the device's time"},
      {"creation time not a date",
       make([](Token &t) { t.created = "yesterday"; }),
       "Created is not a date and time"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // A new device for each row: several rows share the default nonce and Created, and must not
    // meet a token remembered from the row before.
    Device device(withUser());
    const Reply reply = withToken(device, row.token);
    const bool accepted = row.reason == nullptr;
    // A refused token is answered with 400 and a SOAP fault, unlike a request with no user at all,
    // which gets 401 and a Digest challenge.
    EXPECT_EQ(reply.status(), accepted ? 200 : 400);
    EXPECT_EQ(reply.fault(), accepted ? "" : "env:Sender ter:NotAuthorized");
    // Each refusal has the same fault code, so the reason text is what shows that the row failed
    // for the cause it names.
    if (!accepted) {
      EXPECT_NE(reply.text("//env:Reason/env:Text").find(row.reason),
                std::string::npos)
          << reply.text("//env:Reason/env:Text");
    }
  }
}

// The device's clock moves only through advance(), so the times are exact: the token is first used
// at 0 ms, taken again at 1 ms as part of the same burst, and refused at 61 ms.
TEST(UsernameToken, ATokenIsAcceptedOnceWithinTheWindow) {
  Device device(withUser());
  EXPECT_EQ(withToken(device, Token{}).status(), 200);
  // libonvif's requests of one millisecond share their token.
  device.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(withToken(device, Token{}).status(), 200) << "the same burst";
  device.advance(std::chrono::milliseconds(60));
  EXPECT_EQ(withToken(device, Token{}).fault(), "env:Sender ter:NotAuthorized")
      << "a replayed token";
  // The same Created with another nonce is a different token, so it is taken although the default
  // one has just been refused.
  Token fresh;
  fresh.nonce = "another nonce";
  EXPECT_EQ(withToken(device, fresh).status(), 200);
  // libonvif's way: one nonce for the session, digested with each new time.
  Token later;
  // The nonce is the one already used and only Created differs, by a millisecond. Remembering
  // nonces alone would refuse this token; it is the pair that must not come back.
  later.created = "2024-05-01T12:00:00.001Z";
  EXPECT_EQ(withToken(device, later).status(), 200);
  device.advance(std::chrono::milliseconds(60));
  EXPECT_EQ(withToken(device, later).fault(), "env:Sender ter:NotAuthorized")
      << "that token replayed";
}

TEST(Authentication, OnlyTheCoresPreAuthOperationsAnswerWithoutAUser) {
  Device device(withUser());
  const std::string tds =
      "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"";
  for (const char *open : {"GetSystemDateAndTime", "GetServices",
                           "GetCapabilities", "GetServiceCapabilities"}) {
    SCOPED_TRACE(open);
    EXPECT_EQ(device
                  .call("/onvif/device_service",
                        soap("<tds:" + std::string(open) + " " + tds + "/>"))
                  .status(),
              200);
  }
  const Reply refused = device.call(
      "/onvif/device_service", soap("<tds:GetDeviceInformation " + tds + "/>"));
  EXPECT_EQ(refused.status(), 401);
  EXPECT_EQ(refused.fault(), "env:Sender ter:NotAuthorized");
  // Stops the test here if the header is missing, as the next lines index it.
  ASSERT_EQ(refused.http().headers.size(), 1U);
  EXPECT_EQ(refused.http().headers[0].first, "WWW-Authenticate");
  // rfind with position 0 can match only at the start, so 0 means the value begins with this text.
  // The nonce after it differs from run to run and is left unchecked.
  EXPECT_EQ(refused.http().headers[0].second.rfind(
                "Digest realm=\"ptzhost\", qop=\"auth\", algorithm=MD5, "
                "nonce=\"",
                0),
            0U)
      << refused.http().headers[0].second;
  EXPECT_EQ(device.call("/onvif/ptz_service", soap(kGetStatus)).status(), 401);
}

TEST(HttpDigest, ResponseKnownAnswerOfRfc2617) {
  // The fields are user, realm, password, method, URI, nonce, nonce count and client nonce, in
  // that order.
  EXPECT_EQ(
      digestResponse({"Mufasa", "testrealm@host.com", "Circle Of Life", "GET",
                      "/dir/index.html", "dcd98b7102dd2f0e8b11d0f600bfb0c093",
                      "00000001", "0a4f113b"}),
      "6629fae49393a05397450978507c4ef1");
}

// The nonce of a reply's challenge.
std::string nonceOf(const Reply &reply) {
  for (const auto &[name, value] : reply.http().headers) {
    const std::size_t at = value.find("nonce=\"");
    // Seven is the length of nonce=" with its quote, so the value runs from there to the next
    // quote. In nonce="ab" it starts at 7, the closing quote is at 9, and the length is 2.
    if (name == "WWW-Authenticate" && at != std::string::npos)
      return value.substr(at + 7, value.find('"', at + 7) - at - 7);
  }
  // ADD_FAILURE does not stop the test: the caller goes on with an empty nonce, and the checks
  // after it may fail as well.
  ADD_FAILURE() << "no challenge";
  return "";
}

// An Authorization header as a client computes it for a challenge's
// nonce, independently of the front end's code.
std::string authorization(const std::string &nonce, const std::string &count,
                          const std::string &password = "secret") {
  // User, realm, method and path are fixed, so the header fits only admin's POST to
  // /onvif/ptz_service. The nonce count goes into both the header and the hash; if the two
  // differed, the response would be wrong.
  const std::string ha1 = md5Hex("admin:ptzhost:" + password);
  const std::string ha2 = md5Hex("POST:/onvif/ptz_service");
  return R"(Digest username="admin", realm="ptzhost", nonce=")" + nonce +
         R"(", uri="/onvif/ptz_service", algorithm=MD5, qop=auth, nc=)" +
         count + R"(, cnonce="deadbeef", response=")" +
         md5Hex(ha1 + ':' + nonce + ':' + count + ":deadbeef:auth:" + ha2) +
         "\"";
}

TEST(HttpDigest, ChallengeAnswerReplayAndStaleNonce) {
  Device device(withUser());
  const std::string nonce =
      nonceOf(device.call("/onvif/ptz_service", soap(kGetStatus)));
  const auto withHeader = [&](const std::string &value) {
    return device.call("/onvif/ptz_service", soap(kGetStatus),
                       {{"Authorization", value}});
  };
  // Within one nonce each request needs a new count: 1 is taken, 1 again is refused as used
  // before, and 2 is taken. Count 3 is new but comes with a wrong password, so it is refused for
  // that.
  EXPECT_EQ(withHeader(authorization(nonce, "00000001")).status(), 200);
  const Reply replay = withHeader(authorization(nonce, "00000001"));
  EXPECT_EQ(replay.status(), 401) << "the same nonce count again";
  EXPECT_EQ(replay.fault(), "env:Sender ter:NotAuthorized");
  EXPECT_NE(replay.text("//env:Reason/env:Text").find("used before"),
            std::string::npos);
  EXPECT_EQ(withHeader(authorization(nonce, "00000002")).status(), 200);
  EXPECT_EQ(withHeader(authorization(nonce, "00000003", "guess")).status(),
            401);
  // A nonce the server never issued, answered with the right password.
  const Reply forged = withHeader(authorization(
      nonce.substr(0, 32) + "0123456789abcdef0123456789abcdef", "00000001"));
  // The made-up nonce keeps the first 32 characters of a real one, so a likeness at the start must
  // not be enough. The refusal brings a new challenge with a nonce of its own.
  EXPECT_EQ(forged.status(), 401);
  EXPECT_NE(nonceOf(forged), nonce);

  // One second past the 300 s, with a right password and an unused count, so age is the one thing
  // wrong. In Digest, stale=true tells the client to try again with the new nonce without asking
  // its user for the password.
  device.advance(std::chrono::seconds(301));
  const Reply stale = withHeader(authorization(nonce, "00000004"));
  EXPECT_EQ(stale.status(), 401);
  ASSERT_FALSE(stale.http().headers.empty());
  EXPECT_NE(stale.http().headers[0].second.find("stale=true"),
            std::string::npos);
  // The count starts again at 1, since it belongs to the nonce and not to the client.
  EXPECT_EQ(withHeader(authorization(nonceOf(stale), "00000001")).status(), 200)
      << "the new nonce";
}

TEST(HttpDigest, UnauthenticatedChallengesCannotEvictAClientsNonce) {
  Device device(withUser());
  const std::string nonce =
      nonceOf(device.call("/onvif/ptz_service", soap(kGetStatus)));
  const auto withCount = [&](const std::string &count) {
    return device.call("/onvif/ptz_service", soap(kGetStatus),
                       {{"Authorization", authorization(nonce, count)}});
  };
  EXPECT_EQ(withCount("00000001").status(), 200);
  // 5000 challenges a millisecond apart take 5 s on the device's clock, far below the age at which
  // a nonce goes stale, so losing the client's nonce here could only come from the number of
  // challenges.
  for (int i = 0; i < 5000; ++i) {
    device.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(device.call("/onvif/ptz_service", soap(kGetStatus)).status(),
              401);
  }
  EXPECT_EQ(withCount("00000002").status(), 200);
  // The nonce's last count must outlive the flood too: a nonce kept without its count would let
  // this repeat through.
  EXPECT_EQ(withCount("00000002").status(), 401) << "still no replay";
}

// A token's first use on GetStatus from 192.0.2.1, then the same token
// within the burst on each operation: from another address only another
// read is taken, since the token does not cover the body; from the same
// address anything is, as libonvif sends a move after a query.
TEST(UsernameToken, ARepeatedTokenFromAnotherAddressIsTakenOnlyForAReading) {
  struct Row {
    const char *operation;
    std::string inner;
    const char *client;
    bool accepted;
  };
  const std::string profile =
      "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>";
  const std::string move =
      profile + R"(<tptz:Velocity><tt:PanTilt x="1" y="0"/></tptz:Velocity>)";
  const std::string preset = profile + "<tptz:PresetToken>1</tptz:PresetToken>";
  const Row rows[] = {
      {"GetStatus", profile, "192.0.2.66", true},
      {"ContinuousMove", move, "192.0.2.66", false},
      {"GotoPreset", preset, "192.0.2.66", false},
      {"SetPreset", preset, "192.0.2.66", false},
      {"Stop", profile, "192.0.2.66", false},
      {"ContinuousMove", move, "192.0.2.1", true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.operation) + " from " + row.client);
    Device device(withUser());
    const Token token;
    ASSERT_EQ(withToken(device, token).status(), 200);
    // Empties what the backend has recorded, so that the check for no frames below concerns the
    // second request alone.
    device.backend.takeFrames();
    device.advance(std::chrono::milliseconds(10));
    HttpRequest request = post("/onvif/ptz_service",
                               ptz(row.operation, row.inner, token.header()));
    // The client address is set by hand, and the request goes straight to the front end, because
    // the address is what the rows vary.
    request.client = row.client;
    const Reply reply(device.frontEnd->handle(request, device.now));
    EXPECT_EQ(reply.fault(),
              row.accepted ? "" : "env:Sender ter:NotAuthorized");
    if (!row.accepted) {
      EXPECT_NE(reply.text("//env:Reason/env:Text").find("replayed"),
                std::string::npos);
      // A refusal must come before the camera is driven, not just show in the answer.
      EXPECT_EQ(device.backend.takeFrames(), std::vector<std::string>{});
    }
  }
}

// One user's flood of tokens, all created in the same second: the oldest
// are forgotten, nobody is locked out, and a Stop always gets through.
TEST(UsernameToken, AFloodOfTokensNeverLocksOutAStop) {
  Device device(withUser());
  const std::string profile =
      "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>";
  const auto call = [&](const char *operation, const std::string &inner,
                        const Token &token) {
    return device.call("/onvif/ptz_service",
                       ptz(operation, profile + inner, token.header()));
  };
  Token mover;
  mover.user = "operator";
  mover.password = "other";
  mover.nonce = "operator's move";
  // The other user has a token in use before admin's flood starts, created in the same second as
  // the flood's tokens.
  ASSERT_EQ(call("ContinuousMove",
                 R"(<tptz:Velocity><tt:PanTilt x="1" y="0"/></tptz:Velocity>)",
                 mover)
                .status(),
            200);
  // The clock stands still, so not one of these tokens can be dropped for its age; each has a
  // nonce of its own and must be taken.
  for (int i = 0; i < 70000; ++i) {
    Token token;
    token.nonce = "flood " + std::to_string(i);
    ASSERT_EQ(withToken(device, token).status(), 200) << i;
  }
  // Clears the frames of the first move, so that the stop's frame is the only one expected below.
  device.backend.takeFrames();
  Token stop;
  stop.nonce = "the stop";
  HttpRequest fromElsewhere =
      post("/onvif/ptz_service", ptz("Stop", profile, stop.header()));
  fromElsewhere.client = "192.0.2.99"; // not the flood's address
  const Reply stopped(device.frontEnd->handle(fromElsewhere, device.now));
  EXPECT_EQ(stopped.status(), 200) << stopped.text("//env:Reason/env:Text");
  EXPECT_EQ(device.backend.takeFrames(),
            std::vector<std::string>{"A0 00 00 00 00 00 AF 0F"});

  Token move;
  move.nonce = "a move created in the flood's second";
  // The nonce is new, but Created is the second whose oldest tokens have been forgotten, so a
  // repeat could no longer be told from a first use. A move is therefore refused, with advice to
  // create a new token, while the Stop above was let through.
  const Reply early =
      call("ContinuousMove",
           R"(<tptz:Velocity><tt:PanTilt x="1" y="0"/></tptz:Velocity>)", move);
  EXPECT_EQ(early.fault(), "env:Sender ter:NotAuthorized");
  EXPECT_NE(
      early.text("//env:Reason/env:Text").find("send a token created now"),
      std::string::npos)
      << early.text("//env:Reason/env:Text");
  // Created and the clock go on together by one second, which sets this token after the whole
  // flood.
  move.created = "2024-05-01T12:00:01Z";
  device.advance(std::chrono::seconds(1));
  EXPECT_EQ(withToken(device, move).status(), 200) << "a later one is taken";
  // The operator's Created is still the flood's second; what was forgotten for admin does not
  // count against another user.
  mover.nonce = "the other user is not hindered";
  EXPECT_EQ(withToken(device, mover).status(), 200);
}

// Which files may hold users is the private-file rule's (tests/platform);
// here, what a users file says.
TEST(Users, AUsersFileIsReadLineByLine) {
  ScratchFolder folder;
  const std::string path = folder.file("users");
  // The content covers a comment, a CRLF ending, an empty line and a password with a colon, which
  // is split from the name at the first colon only. The temporary stream closes at the end of this
  // statement, so the file is complete before it is read.
  std::ofstream(path) << "# name:password\nadmin:se:cret\r\n\noperator:other\n";
  std::vector<User> users;
  std::string error;
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(loadUsersFile(path, users, error)) << error;
  ASSERT_EQ(users.size(), 2U);
  EXPECT_EQ(users[0].name, "admin");
  EXPECT_EQ(users[0].password, "se:cret");

  // These go to parseUsers as text, with no file involved. Lines count from 1, and a name given
  // twice is reported at its second line rather than one password silently winning.
  const std::pair<const char *, const char *> bad[] = {
      {"admin\n", "line 1: expected NAME:PASSWORD"},
      {":secret\n", "line 1: expected NAME:PASSWORD"},
      {"a:1\na:2\n", "line 2: user a given twice"},
      {"admin:secret\nguest:\n", "line 2: user guest has an empty password"},
  };
  for (const auto &[text, reason] : bad) {
    SCOPED_TRACE(text);
    std::vector<User> none;
    EXPECT_FALSE(parseUsers(text, none, error));
    EXPECT_EQ(error, reason);
  }
  User user;
  EXPECT_FALSE(
      userWithPasswordFile("admin", folder.file("missing"), user, error));
  ::setenv("PSP_ONVIF_TEST_PASSWORD", "from-env", 1);
  // Takes the variable's name, not its value, and reads the password from the environment.
  ASSERT_TRUE(userWithPasswordVariable("admin", "PSP_ONVIF_TEST_PASSWORD", user,
                                       error));
  EXPECT_EQ(user.password, "from-env");
}

} // namespace
} // namespace onvif::testing
