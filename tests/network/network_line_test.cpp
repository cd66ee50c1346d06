// The line over the network against servers the test plays: the RFC 2217
// set-up that fails, in words and before any frame is sent, when a server
// is silent, refuses or sets the far port otherwise; what goes over the
// connection once it is set up; and the words of connections that fail.
#include "network_line.h"

#include "read_hex.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::LineSettings;
using platform::NetworkLine;

constexpr LineSettings k4800_8N1{4800, 8, 'N', 1};

platform::NetworkLineOptions quick() {
  platform::NetworkLineOptions options;
  options.answerTimeoutMs = 300;
  return options;
}

// The client's requests for 4800,8N1 and a server's acceptance of each.
constexpr ScriptStep kOffer{"FF FB 2C", "FF FD 2C"};
constexpr ScriptStep kBaud{"FF FA 2C 01 00 00 12 C0 FF F0",
                           "FF FA 2C 65 00 00 12 C0 FF F0"};
constexpr ScriptStep kDataSize{"FF FA 2C 02 08 FF F0", "FF FA 2C 66 08 FF F0"};
constexpr ScriptStep kParity{"FF FA 2C 03 01 FF F0", "FF FA 2C 67 01 FF F0"};
constexpr ScriptStep kStopSize{"FF FA 2C 04 01 FF F0", "FF FA 2C 68 01 FF F0"};
constexpr ScriptStep kControl{"FF FA 2C 05 01 FF F0", "FF FA 2C 69 01 FF F0"};

// A server that accepts every setting, then answers one more request.
std::vector<ScriptStep> acceptingThen(ScriptStep last) {
  return {kOffer, kBaud, kDataSize, kParity, kStopSize, kControl, last};
}
// All that the client sends to set the far port up.
constexpr const char *kSetUpSent =
    "FF FB 2C FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 08 FF F0 "
    "FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0 FF FA 2C 05 01 FF F0 ";
// The query of the baud rate that follows the set-up.
constexpr const char *kBaudQuery = "FF FA 2C 01 00 00 00 00 FF F0 ";

struct Refusal {
  const char *what;
  std::vector<ScriptStep> script;
  const char *error;
  const char *received; // all that the client sent before it gave up
};

// A server that takes the offer, then asks for a refused option 3,000
// times: the client gives up before it has answered.
std::string repeated(const std::string &hex, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += ' ' + hex;
  return out;
}
const char *flood() {
  static const std::string text = "FF FD 2C" + repeated("FF FD 05", 3000);
  return text.c_str();
}

TEST(NetworkLineSetUp, FailsInWordsBeforeAnyFrameWhenTheServerDoesNotAccept) {
  const Refusal refusals[] = {
      {"floods negotiation",
       {{"FF FB 2C", flood()}},
       "the device server keeps renegotiating telnet option 5 (more than 8 "
       "answers to it a second): a negotiation flood, so the line is given "
       "up",
       "FF FB 2C"},
      {"silent",
       {},
       "the device server did not accept RFC 2217 (COM port control): no "
       "answer within 300 ms",
       "FF FB 2C"},
      {"refuses the option",
       {{"FF FB 2C", "FF FE 2C"}},
       "the device server refused RFC 2217 (COM port control)",
       "FF FB 2C"},
      {"sets another baud rate",
       {kOffer, {kBaud.request, "FF FA 2C 65 00 00 25 80 FF F0"}},
       "the device server did not accept 4800 baud (it answered 9600)",
       "FF FB 2C FF FA 2C 01 00 00 12 C0 FF F0"},
      {"does not answer the data size",
       {kOffer, kBaud},
       "the device server did not accept 8 data bits: no answer within 300 ms",
       "FF FB 2C FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 08 FF F0"},
      {"sets even parity",
       {kOffer, kBaud, kDataSize, {kParity.request, "FF FA 2C 67 03 FF F0"}},
       "the device server did not accept no parity (it answered 3)",
       "FF FB 2C FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 08 FF F0 "
       "FF FA 2C 03 01 FF F0"},
      {"does not answer the stop size",
       {kOffer, kBaud, kDataSize, kParity},
       "the device server did not accept 1 stop bit: no answer within 300 ms",
       "FF FB 2C FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 08 FF F0 "
       "FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0"},
      {"keeps hardware flow control",
       {kOffer,
        kBaud,
        kDataSize,
        kParity,
        kStopSize,
        {kControl.request, "FF FA 2C 69 03 FF F0"}},
       "the device server did not accept no flow control (it answered 3)",
       "FF FB 2C FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 08 FF F0 "
       "FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0 FF FA 2C 05 01 FF F0"},
  };
  for (const Refusal &row : refusals) {
    SCOPED_TRACE(row.what);
    ScriptedServer server(row.script);
    ASSERT_GT(server.port(), 0);
    const std::string url =
        "rfc2217://127.0.0.1:" + std::to_string(server.port());
    NetworkLine line(quick());
    std::string error;
    EXPECT_FALSE(line.open(url, k4800_8N1, error));
    EXPECT_EQ(error, url + ": " + row.error);
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(server.received(), row.received);
  }
}

// Once set up, a frame goes out escaped, and the far port's bytes come back
// with the server's commands taken out.
TEST(NetworkLineSetUp, CarriesFramesOnceTheServerAcceptsEverySetting) {
  ScriptedServer server(
      acceptingThen({"A0 FF FF 00 00 00 00 AF F0",
                     "FF FA 2C 6B 00 FF F0 A0 FF FF 01 FF F1 AF"}));
  const std::string url =
      "rfc2217://127.0.0.1:" + std::to_string(server.port());
  NetworkLine line(quick());
  std::string error;
  ASSERT_TRUE(line.open(url, k4800_8N1, error)) << error;
  EXPECT_EQ(line.name(), url);
  const std::vector<std::uint8_t> frame = hexBytes("A0 FF 00 00 00 00 AF F0");
  ASSERT_TRUE(line.writeAll(frame.data(), frame.size(), error)) << error;
  EXPECT_EQ(readHex(line, 4), "A0 FF 01 AF");
  line.close();
  EXPECT_EQ(server.received(),
            std::string(kSetUpSent) + kBaudQuery + "A0 FF FF 00 00 00 00 AF F0")
      << "the baud rate is asked for once set up; a server that does not "
         "answer is asked no more";
}

// A flood that begins once the line is in use: the next write fails with
// the reason, and its frame does not go out.
TEST(NetworkLineSetUp, GivesTheLineUpWhenTheServerFloodsNegotiationLater) {
  const std::string flood = repeated("FF FB 00 FF FC 00", 10).substr(1);
  ScriptedServer server(
      acceptingThen({"A0 00 00 02 2F 00 AF 22", flood.c_str()}));
  const std::string url =
      "rfc2217://127.0.0.1:" + std::to_string(server.port());
  NetworkLine line(quick());
  std::string error;
  ASSERT_TRUE(line.open(url, k4800_8N1, error)) << error;
  const std::vector<std::uint8_t> move = hexBytes("A0 00 00 02 2F 00 AF 22");
  const std::vector<std::uint8_t> stop = hexBytes("A0 00 00 00 00 00 AF 0F");
  ASSERT_TRUE(line.writeAll(move.data(), move.size(), error)) << error;
  std::uint8_t byte = 0;
  EXPECT_EQ(line.read(&byte, 1, 5000, error), -1) << "the flood came";
  EXPECT_EQ(error, url +
                       ": the device server keeps renegotiating telnet option "
                       "0 (more than 8 answers to it a second): a negotiation "
                       "flood, so the line is given up");
  EXPECT_FALSE(line.writeAll(stop.data(), stop.size(), error))
      << "nothing more comes, but the line stays given up";
  EXPECT_NE(error.find("a negotiation flood"), std::string::npos) << error;
  line.close();
  EXPECT_EQ(server.received(),
            std::string(kSetUpSent) + kBaudQuery + "A0 00 00 02 2F 00 AF 22");
}

// A port that was free a moment ago, with nothing listening on it now.
int unusedPort() {
  platform::TcpListener listener;
  std::string error;
  return listener.listen("127.0.0.1", 0, error) ? listener.port() : 0;
}

TEST(NetworkLineOpen, SaysWhyItCannotConnect) {
  const std::string refused = "tcp://127.0.0.1:" + std::to_string(unusedPort());
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {refused, refused + ": connection refused"},
      {"rfc2217://nosuch.invalid:7001",
       "rfc2217://nosuch.invalid:7001: nosuch.invalid does not resolve"},
      {"tcp://dome", "network address 'tcp://dome': no port (expected "
                     "HOST:PORT)"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.url);
    NetworkLine line;
    std::string error;
    EXPECT_FALSE(line.open(row.url, k4800_8N1, error));
    EXPECT_EQ(error, row.error);
    const std::uint8_t byte = 0;
    EXPECT_FALSE(line.writeAll(&byte, 1, error));
    EXPECT_EQ(error, row.url + ": the line is closed");
  }
}

} // namespace
