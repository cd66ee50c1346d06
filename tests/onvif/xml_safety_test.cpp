// Requests that must not get through: malformed XML, document types,
// entities that would read files or reach the network, oversized bodies,
// other envelopes, unknown operations and methods; each gets its fault and
// status, nothing reaches the line, and the next request is served.
#include "onvif_fixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace onvif::testing {
namespace {

// A request that is served when wrapped in a proper envelope, so a row that uses it is refused for
// what the row puts around it.
const char *const kStatusBody =
    "<tptz:GetStatus xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\">"
    "<tptz:ProfileToken>Profile_1</tptz:ProfileToken></tptz:GetStatus>";

// A TCP listener on loopback that counts whoever connects to it.
class Listener {
public:
  // The port is left at 0 so that the system picks a free one, and getsockname reads it back. The
  // calls are chained because each needs the one before it to have succeeded.
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool ready =
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) ==
            0 &&
        ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) == 0;
    EXPECT_TRUE(ready) << "a loopback listener";
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  // The object owns the descriptor and closes it, so a copy would close it twice.
  Listener(const Listener &) = delete;
  Listener &operator=(const Listener &) = delete;
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/x";
  }
  // Never accepts: a connection waits in the listen queue and makes the socket readable, so one
  // look at the end covers everything before it. The zero timeout makes poll return at once.
  bool contacted() const {
    pollfd wait{fd_, POLLIN, 0};
    return ::poll(&wait, 1, 0) > 0;
  }

private:
  int fd_;
  int port_ = 0;
};

struct HostileCase {
  const char *name;
  std::string body;
  int status;
  std::string fault;
};

// Each with a file and a listener it would reach if it got through.
std::vector<HostileCase> hostileCases(const std::string &secret,
                                      const std::string &url) {
  const std::string envelopeNs = kEnvelopeNs;
  // The profile token is the entity x. Each row with a document type sets what x is, or where it
  // would come from; the row without one leaves it undeclared.
  const std::string entityBody =
      "<s:Body><tptz:GetStatus xmlns:tptz=\"http://www.onvif.org/ver20/ptz/"
      "wsdl\"><tptz:ProfileToken>&x;</tptz:ProfileToken></tptz:GetStatus>"
      "</s:Body></s:Envelope>";
  // Each level repeats the one below ten times: a is 10 characters, b 100, c 1000 and x 10,000, a
  // thousand times a.
  const std::string laughs =
      "<!DOCTYPE s:Envelope [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;"
      "&b;&b;\"><!ENTITY x \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>";
  // The status tells the kinds apart. AbsoluteMove is in the PTZ namespace but not offered, which
  // gives 500 and ActionNotSupported; an element of a foreign namespace gives 400 and
  // UnknownAction, even with the tptz prefix. The last body holds 64 KiB of spaces before the
  // request itself, so it is over the limit whatever the envelope adds.
  return {
      {"not closed", soap(kStatusBody).substr(0, 120), 400,
       "env:Sender ter:WellFormed"},
      {"not XML at all", "GET / HTTP/1.1", 400, "env:Sender ter:WellFormed"},
      {"an undeclared entity",
       "<s:Envelope xmlns:s=\"" + envelopeNs + "\">" + entityBody, 400,
       "env:Sender ter:WellFormed"},
      {"entities that expand a thousandfold",
       laughs + "<s:Envelope xmlns:s=\"" + envelopeNs + "\">" + entityBody, 400,
       "env:Sender ter:WellFormed"},
      {"an external entity on a file",
       "<!DOCTYPE s:Envelope [<!ENTITY x SYSTEM \"file://" + secret +
           "\">]><s:Envelope xmlns:s=\"" + envelopeNs + "\">" + entityBody,
       400, "env:Sender ter:WellFormed"},
      {"an external entity on the network",
       "<!DOCTYPE s:Envelope [<!ENTITY x SYSTEM \"" + url +
           "\">]><s:Envelope xmlns:s=\"" + envelopeNs + "\">" + entityBody,
       400, "env:Sender ter:WellFormed"},
      {"an external document type on the network",
       "<!DOCTYPE s:Envelope SYSTEM \"" + url + "\"><s:Envelope xmlns:s=\"" +
           envelopeNs + "\">" + entityBody,
       400, "env:Sender ter:WellFormed"},
      {"an XInclude, which is not processed",
       soap(
           R"(<xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href="file://)" +
           secret + R"(" parse="text"/>)"),
       400, "env:Sender ter:UnknownAction"},
      {"a SOAP 1.1 envelope",
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>" +
           std::string(kStatusBody) + "</e:Body></e:Envelope>",
       500, "env:VersionMismatch"},
      {"a header block to understand that is not",
       soap(kStatusBody,
            R"(<x:Trace s:mustUnderstand="true" xmlns:x="urn:x"/>)"),
       500, "env:MustUnderstand"},
      {"an empty body", soap(""), 400, "env:Sender ter:InvalidArgs"},
      {"an operation the PTZ service does not have",
       soap(
           "<tptz:AbsoluteMove xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\"/>"),
       500, "env:Receiver ter:ActionNotSupported"},
      {"a Media2 operation",
       soap(
           "<tr2:GetProfiles xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\"/>"),
       400, "env:Sender ter:UnknownAction"},
      {"the operation by its prefix only, in no namespace",
       soap(
           "<tptz:GetStatus xmlns:tptz=\"urn:not-onvif\"><tptz:ProfileToken>Profile_1"
           "</tptz:ProfileToken></tptz:GetStatus>"),
       400, "env:Sender ter:UnknownAction"},
      {"a body over the limit",
       soap(std::string(std::size_t{64} * 1024, ' ') + kStatusBody), 413,
       "env:Sender"},
  };
}

TEST(XmlSafety, HostileAndMalformedRequestsGetFaultsAndTouchNothing) {
  ScratchFolder folder;
  const std::string secret = folder.file("secret");
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the first request could read it.
  std::ofstream(secret) << "the-secret-text";
  const Listener listener;
  const std::vector<HostileCase> rows = hostileCases(secret, listener.url());
  // One device takes all rows, so damage left by one request would show in a later row or in the
  // final request.
  Device device;
  for (const HostileCase &row : rows) {
    SCOPED_TRACE(row.name);
    const Reply reply = device.call("/onvif/ptz_service", row.body);
    EXPECT_TRUE(reply.parsed()) << "a fault envelope";
    EXPECT_EQ(reply.status(), row.status);
    EXPECT_EQ(reply.fault(), row.fault);
    // Looked for in the whole body, so the file's text may not leak through a fault's reason
    // either.
    EXPECT_EQ(reply.http().body.find("the-secret-text"), std::string::npos);
    EXPECT_TRUE(device.backend.takeCalls().empty());
  }
  EXPECT_FALSE(listener.contacted()) << "nothing reached for the network";
  EXPECT_EQ(device.call("/onvif/ptz_service", soap(kStatusBody)).status(), 200)
      << "and the next request is served";
}

// A GetStatus whose start tag holds `attributes` and whose profile token
// follows `before`.
std::string statusWith(const std::string &attributes,
                       const std::string &before = "") {
  // Extra attributes must bring their own leading space, since they are joined straight to the
  // namespace declaration.
  return soap("<tptz:GetStatus xmlns:tptz=\"http://www.onvif.org/ver20/ptz/"
              "wsdl\"" +
              attributes + ">" + before +
              "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>"
              "</tptz:GetStatus>");
}

// Names are numbered because XML forbids the same attribute twice in an element: a count of 2
// gives a0 and a1, each after a space, so the result can follow a tag name directly.
std::string attributes(std::size_t count, const std::string &value = "") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += " a" + std::to_string(i) + "='" + value + "'";
  return out;
}

// `count` namespace declarations, each of a prefix of its own.
std::string declarations(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
  return out;
}

// `count` empty elements, each one name.
std::string elements(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += "<e/>";
  return out;
}

// The markup of a request is bounded before libxml2 reads it, and counted
// as libxml2 would read it: text, quoted values, comments, processing
// instructions and CDATA hold no names.
TEST(XmlSafety, MarkupIsBoundedBeforeTheParserReadsIt) {
  // The limits answer with the bare code, while the parser's refusals add ter:WellFormed, so the
  // fault shows which of the two stopped a request.
  const std::string over = "env:Sender";
  const std::string name(256, 'n');
  // The envelope and its xmlns, Body, GetStatus and its xmlns,
  // ProfileToken: 6 names.
  constexpr std::size_t kOwn = 6;
  // Pairs stand on either side of each limit. 127 attributes and GetStatus's own xmlns make 128; 6
  // names and 1018 empty elements make 1024, end tags not counting; 126 declarations and the two
  // of Envelope and GetStatus make 128. The element with 127 declarations is within its own limit
  // of 128, so only the total refuses it. The quoted '<' row passes the count and is then refused
  // by the parser.
  const struct {
    const char *name;
    std::string body;
    int status;
    std::string fault;
    std::string reason;
  } rows[] = {
      {"127 attributes and the namespace declaration",
       statusWith(attributes(127)), 200, "", ""},
      {"one more", statusWith(attributes(128)), 400, over,
       "an element has more than 128 attributes"},
      {"7,000 attributes, as a peer sends to hold the loop",
       statusWith(attributes(7000)), 400, over,
       "an element has more than 128 attributes"},
      {"a name of 256 bytes", statusWith(" " + name + "=''"), 200, "", ""},
      {"of 257", statusWith(" " + name + "x=''"), 400, over,
       "a name is longer than 256 bytes"},
      {"an element's name of 257", statusWith("", "<" + name + "x/>"), 400,
       over, "a name is longer than 256 bytes"},
      {"1024 names in all", statusWith("", elements(1024 - kOwn)), 200, "", ""},
      {"1025", statusWith("", elements(1025 - kOwn)), 400, over,
       "the request has more than 1024 elements and attributes"},
      {"128 namespace declarations in all",
       statusWith("", "<d" + declarations(126) + "/>"), 200, "", ""},
      {"129", statusWith("", "<d" + declarations(127) + "/>"), 400, over,
       "the request declares more than 128 namespaces"},
      {"names in quoted values are none (and '<' there is no XML)",
       statusWith(" q=\"<b " + attributes(200) + "\""), 400,
       "env:Sender ter:WellFormed", "the request is not well-formed XML"},
      {"nor in values holding the other quote and '>'",
       statusWith(" q=\"'>" + attributes(200) + "\""), 200, "", ""},
      {"nor in comments, instructions, CDATA and text",
       statusWith("", "<!--<x" + attributes(200) + ">--><?x " +
                          attributes(200) + "?>text> x" + attributes(200)),
       200, "", ""},
  };
  Device device;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    const Reply reply = device.call("/onvif/ptz_service", row.body);
    EXPECT_EQ(reply.status(), row.status);
    EXPECT_EQ(reply.fault(), row.fault);
    // The reason is compared as well, because the limits share one fault code and only the text
    // tells which was hit. Served rows have no reason, hence "".
    EXPECT_EQ(reply.text("//env:Reason/env:Text"), row.reason);
    // This holds for the rows answered with 200 too: GetStatus is expected to make no backend
    // call.
    EXPECT_TRUE(device.backend.takeCalls().empty());
  }
}

TEST(XmlSafety, OnlyPostsOfSoapToTheServicePaths) {
  Device device;
  HttpRequest get = post("/onvif/ptz_service", "");
  get.method = "GET";
  const HttpResponse refused = device.frontEnd->handle(get, device.now);
  EXPECT_EQ(refused.status, 405);
  // Asserted, not expected, since the next line indexes the list.
  ASSERT_EQ(refused.headers.size(), 1U);
  EXPECT_EQ(refused.headers[0].second, "POST");
  // Neither an unknown path nor one with a query string is a service path, though the body is a
  // request the PTZ service would answer.
  for (const char *path :
       {"/onvif/other", "/onvif/event_service", "/onvif/events?x=1"}) {
    const Reply other(
        device.frontEnd->handle(post(path, soap(kStatusBody)), device.now));
    EXPECT_EQ(other.status(), 500) << path;
    EXPECT_EQ(other.fault(),
              "env:Receiver ter:ActionNotSupported ter:NoSuchService")
        << path << ": a fault a client can read, not a bare 404";
    EXPECT_EQ(other.http().contentType, "application/soap+xml; charset=utf-8");
  }
  HttpRequest form = post("/onvif/ptz_service", soap(kStatusBody));
  // Relies on post() putting the content type second among its headers; if that order changes,
  // these lines alter another header.
  form.headers[1].second = "application/x-www-form-urlencoded";
  EXPECT_EQ(device.frontEnd->handle(form, device.now).status, 415);
  // text/xml is taken as well, so the type set just before is the only reason for the 415.
  form.headers[1].second = "text/xml";
  EXPECT_EQ(device.frontEnd->handle(form, device.now).status, 200);
  // Compared as a vector, so the order of the paths counts as well as their names.
  EXPECT_EQ(FrontEnd::paths(),
            (std::vector<std::string>{
                "/onvif/device_service", "/onvif/media_service",
                "/onvif/ptz_service", "/onvif/imaging_service"}));
}

} // namespace
} // namespace onvif::testing
