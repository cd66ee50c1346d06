// WS-Discovery: Probes as clients send them answered with a ProbeMatch,
// others and bad datagrams dropped, Hello and Bye; and the multicast socket
// on loopback.
#include "onvif_fixture.h"

#include "discovery.h"
#include "multicast.h"

namespace onvif::testing {
namespace {

// Fixed, so that the address in each answer can be compared letter for letter.
const char *const kEndpoint = "urn:uuid:11111111-2222-4333-8444-555555555555";

Discovery responder() {
  Options options;
  options.name = "gate";
  return {kEndpoint, deviceScopes(options, options.name), 7};
}

// The second argument is raw attribute text put into the Envelope's start tag, so a case can
// declare a prefix there or leave it out. Other tests search for the MessageID element, for its
// value uuid:probe-1 and for the Body tag exactly as written here; changing any of them means
// changing those tests as well.
std::string probe(const std::string &inside,
                  const std::string &namespaces = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
         "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" " +
         namespaces +
         "><soap:Header><wsa:MessageID>uuid:probe-1</wsa:MessageID><wsa:To>"
         "urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To><wsa:Action>"
         "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>"
         "</soap:Header><soap:Body><wsd:Probe>" +
         inside + "</wsd:Probe></soap:Body></soap:Envelope>";
}

// These two are attribute text, not bare URIs, so they fit into any start tag: the Envelope's
// through probe(), or that of Types itself.
const char *const kDn = "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"";
const char *const kTds = "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"";

struct ProbeCase {
  const char *name;
  std::string probe;
  bool match;
};

// The cases fix the matching rules. A Probe that names nothing matches. Types are compared by
// namespace and local name, whatever the prefix, and one unknown type spoils the match. Scopes
// match by whole path segments unless MatchBy says otherwise: .../name matches .../name/gate, but
// .../na does not. Scheme and host ignore case. With strcmp0 the scope must be equal in full, so
// .../type fails where .../type/ptz succeeds. An unknown MatchBy matches nothing.
std::vector<ProbeCase> probeCases() {
  return {
      {"any device", probe(""), true},
      {"a transmitter",
       probe("<wsd:Types>dn:NetworkVideoTransmitter</wsd:Types>", kDn), true},
      {"a device, in another prefix",
       probe("<wsd:Types>x:Device</wsd:Types>",
             "xmlns:x=\"http://www.onvif.org/ver10/device/wsdl\""),
       true},
      {"both, the prefix declared on Types",
       probe(std::string("<wsd:Types ") + kTds + " " + kDn +
             ">tds:Device dn:NetworkVideoTransmitter</wsd:Types>"),
       true},
      {"the right name in the wrong namespace",
       probe("<wsd:Types>dn:NetworkVideoTransmitter</wsd:Types>",
             "xmlns:dn=\"http://example.com/other\""),
       false},
      {"an undeclared prefix",
       probe("<wsd:Types>dn:NetworkVideoTransmitter</wsd:Types>"), false},
      {"another type as well",
       probe("<wsd:Types>dn:NetworkVideoTransmitter dn:Printer</wsd:Types>",
             kDn),
       false},
      {"a scope prefix",
       probe("<wsd:Scopes>onvif://www.onvif.org/name</wsd:Scopes>"), true},
      {"a whole scope, in other case where case does not count",
       probe(
           "<wsd:Scopes>ONVIF://WWW.onvif.org/type/ptz onvif://www.onvif.org/name/gate</wsd:Scopes>"),
       true},
      {"a scope it does not have",
       probe("<wsd:Scopes>onvif://www.onvif.org/location/roof</wsd:Scopes>"),
       false},
      {"half a segment is no prefix",
       probe("<wsd:Scopes>onvif://www.onvif.org/na</wsd:Scopes>"), false},
      {"strcmp0",
       probe(
           "<wsd:Scopes MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0\">"
           "onvif://www.onvif.org/type/ptz</wsd:Scopes>"),
       true},
      {"strcmp0 wants it whole",
       probe(
           "<wsd:Scopes MatchBy=\"http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0\">"
           "onvif://www.onvif.org/type</wsd:Scopes>"),
       false},
      {"a rule it does not know",
       probe(
           "<wsd:Scopes MatchBy=\"urn:other\">onvif://www.onvif.org</wsd:Scopes>"),
       false},
  };
}

TEST(Discovery, ProbesForThisDeviceGetAProbeMatch) {
  for (const ProbeCase &row : probeCases()) {
    SCOPED_TRACE(row.name);
    Discovery discovery = responder();
    const std::optional<std::string> answer = discovery.answer(
        row.probe, "http://192.0.2.7:8080/onvif/device_service");
    // This must stay ahead of the dereference below, which needs an answer to be there. As an
    // ASSERT it leaves the whole test, so the rows after a failing one are not run.
    ASSERT_EQ(answer.has_value(), row.match);
    if (!row.match)
      continue;
    // Discovery returns bare XML and has no HTTP about it. The response is just a wrapper that
    // lets Reply parse the text and bind its prefixes.
    const Reply reply(HttpResponse{200, "", *answer, {}});
    EXPECT_EQ(reply.text("//a:RelatesTo"), "uuid:probe-1");
    EXPECT_EQ(reply.text("//a:Action"),
              "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches");
    const std::string match = "//d:ProbeMatches/d:ProbeMatch";
    EXPECT_EQ(reply.text(match + "/a:EndpointReference/a:Address"), kEndpoint);
    EXPECT_EQ(reply.text(match + "/d:XAddrs"),
              "http://192.0.2.7:8080/onvif/device_service");
    // Types holds prefixed names as plain text, which XPath does not resolve. The check therefore
    // depends on the very prefixes the answer uses, unlike the element paths around it.
    EXPECT_EQ(reply.text(match + "/d:Types"),
              "dn:NetworkVideoTransmitter tds:Device");
    EXPECT_NE(
        reply.text(match + "/d:Scopes").find("onvif://www.onvif.org/name/gate"),
        std::string::npos);
    EXPECT_NE(
        reply.text(match + "/d:Scopes").find("onvif://www.onvif.org/hardware/"),
        std::string::npos);
    EXPECT_EQ(reply.text("//d:AppSequence/@InstanceId"), "7");
  }
}

TEST(Discovery, OtherAndBadDatagramsAreDropped) {
  // A well-formed message from the same sender, so its rejection below can only come from what
  // kind of message it is.
  const std::string hello = responder().hello("http://x/");
  const char *const bad[] = {
      "", "\x00\x01garbage", "<soap:Envelope", "<?xml version=\"1.0\"?><a/>",
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>"};
  Discovery discovery = responder();
  EXPECT_FALSE(discovery.answer(hello, "http://x/")) << "a Hello is no Probe";
  std::string noId = probe("");
  // Takes out the whole element and leaves an otherwise matching Probe. The answer's RelatesTo
  // repeats the MessageID, so without one there is nothing to put there.
  noId.erase(noId.find("<wsa:MessageID>"),
             std::string("<wsa:MessageID>uuid:probe-1</wsa:MessageID>").size());
  EXPECT_FALSE(discovery.answer(noId, "http://x/"))
      << "nothing to relate an answer to";
  for (const char *datagram : bad)
    EXPECT_FALSE(discovery.answer(datagram, "http://x/")) << datagram;
}

// What the answer would echo, and the datagram itself, are bounded.
TEST(Discovery, AProbePastTheLimitsIsDropped) {
  // Swaps just the value of the MessageID. At 257 bytes the datagram is still far below the size
  // limit, so that row tests the limit on the ID alone.
  const auto withId = [](const std::string &id) {
    std::string text = probe("");
    const std::string old = "uuid:probe-1";
    return text.replace(text.find(old), old.size(), id);
  };
  // Pads with an XML comment ahead of the Body, which changes the size but neither the meaning nor
  // the MessageID. The comment marks, four characters before and three after, add 7 to the given
  // size. That is why the rows below subtract 7 to land exactly on kMaxProbeBytes and 6 to go one
  // byte past it.
  const auto padded = [](std::size_t size) {
    std::string text = probe("");
    const std::string at = "<soap:Body>";
    text.insert(text.find(at), "<!--" + std::string(size, ' ') + "-->");
    return text;
  };
  struct Row {
    const char *name;
    std::string datagram;
    bool answered;
  };
  const Row rows[] = {
      {"a MessageID of 256 bytes", withId(std::string(256, 'm')), true},
      {"a MessageID of 257 bytes", withId(std::string(257, 'm')), false},
      {"a MessageID of 60 KB", withId(std::string(60000, 'm')), false},
      {"a Probe of 8 KiB", padded(kMaxProbeBytes - probe("").size() - 7), true},
      {"a Probe of a byte more", padded(kMaxProbeBytes - probe("").size() - 6),
       false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Discovery discovery = responder();
    EXPECT_EQ(discovery.answer(row.datagram, "http://x/").has_value(),
              row.answered);
  }
}

// A flood of Probes draws a few answers a second, from one source or
// from many (sources forged, say).
TEST(Discovery, AnswersGoOutWithinABudgetPerSourceAndInAll) {
  AnswerBudget budget;
  // The test moves this time by hand, so the counts do not depend on how fast the loops run.
  Clock::time_point now{std::chrono::hours(1)};
  // Counts how many of the given number of Probes from one source get an answer, all at the same
  // instant.
  const auto answered = [&](const std::string &source, int probes) {
    int taken = 0;
    for (int i = 0; i < probes; ++i)
      taken += budget.take(source, now) ? 1 : 0;
    return taken;
  };
  EXPECT_EQ(answered("192.0.2.1", 20000), 3) << "a burst, then nothing";
  now += std::chrono::seconds(1);
  EXPECT_EQ(answered("192.0.2.1", 100), 1) << "one a second after it";
  EXPECT_EQ(answered("192.0.2.2", 100), 3) << "another source has its own";
  int many = 0;
  for (int i = 0; i < 20000; ++i)
    many += answered("10." + std::to_string(i / 65536) + '.' +
                         std::to_string(i / 256 % 256) + '.' +
                         std::to_string(i % 256),
                     1);
  EXPECT_EQ(many, 6) << "the ten in all, less the four taken since";
  // Two seconds at five a second bring the total from nothing back to ten. Four new sources could
  // take three each, twelve together, so the total is what stops them at ten.
  now += std::chrono::seconds(2);
  EXPECT_EQ(answered("192.0.2.3", 100) + answered("192.0.2.4", 100) +
                answered("192.0.2.5", 100) + answered("192.0.2.6", 100),
            10)
      << "five a second in all";
  now += std::chrono::hours(1);
  EXPECT_EQ(answered("198.51.100.1", 1), 1)
      << "a new source after the table filled";
}

TEST(Discovery, HelloAndByeNameTheEndpoint) {
  // Hello and Bye must come from the same object, and in this order: it numbers its messages as it
  // makes them, so the Hello is 1 and the Bye 2. Each also gets a MessageID of its own.
  Discovery discovery = responder();
  const Reply hello(HttpResponse{
      200, "", discovery.hello("http://192.0.2.7/onvif/device_service"), {}});
  EXPECT_EQ(hello.text("//a:Action"),
            "http://schemas.xmlsoap.org/ws/2005/04/discovery/Hello");
  EXPECT_EQ(hello.text("//a:To"),
            "urn:schemas-xmlsoap-org:ws:2005:04:discovery");
  EXPECT_EQ(hello.text("//d:Hello/a:EndpointReference/a:Address"), kEndpoint);
  EXPECT_EQ(hello.text("//d:Hello/d:XAddrs"),
            "http://192.0.2.7/onvif/device_service");
  EXPECT_EQ(hello.text("//d:AppSequence/@MessageNumber"), "1");
  const Reply bye(HttpResponse{200, "", discovery.bye(), {}});
  EXPECT_EQ(bye.text("//d:Bye/a:EndpointReference/a:Address"), kEndpoint);
  EXPECT_EQ(bye.text("//d:AppSequence/@MessageNumber"), "2");
  EXPECT_NE(hello.text("//a:MessageID"), bye.text("//a:MessageID"));
}

TEST(Multicast, AProbeSentToTheGroupOnLoopbackIsReceivedAndAnswered) {
  // Both sockets open with port 0 and let the system choose, so the test does not need the usual
  // discovery port to be free. The real number is read back with port().
  platform::MulticastSocket device;
  std::string error;
  // A machine without multicast on loopback skips the test. Once this socket has opened, the
  // second failing to do so counts as an error.
  if (!device.open(std::string(kDiscoveryGroup), 0, "127.0.0.1", error))
    GTEST_SKIP() << "no multicast on loopback here: " << error;
  platform::MulticastSocket client;
  ASSERT_TRUE(client.open(std::string(kDiscoveryGroup), 0, "127.0.0.1", error))
      << error;

  platform::Datagram got;
  // Nothing has been sent yet, so a wait of 0 must report TimedOut and neither block nor fail.
  EXPECT_EQ(device.receive(got, 0, error),
            platform::MulticastSocket::Received::TimedOut);
  ASSERT_TRUE(client.sendTo(probe(""), std::string(kDiscoveryGroup),
                            device.port(), error))
      << error;
  ASSERT_EQ(device.receive(got, 5000, error),
            platform::MulticastSocket::Received::Datagram)
      << error;
  // The sender's port has to be reported correctly, since the answer below goes to that port and
  // not to the group.
  EXPECT_EQ(got.fromPort, client.port());
  EXPECT_EQ(got.localHost, "127.0.0.1");

  Discovery discovery = responder();
  const std::optional<std::string> answer =
      discovery.answer(got.bytes, "http://127.0.0.1/");
  ASSERT_TRUE(answer);
  // Straight back to the host and port the Probe came from. The client then has to receive the
  // same bytes, unchanged.
  ASSERT_TRUE(device.sendTo(*answer, got.fromHost, got.fromPort, error))
      << error;
  platform::Datagram back;
  ASSERT_EQ(client.receive(back, 5000, error),
            platform::MulticastSocket::Received::Datagram)
      << error;
  EXPECT_EQ(back.bytes, *answer);
}

} // namespace
} // namespace onvif::testing
