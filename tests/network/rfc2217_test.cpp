// The RFC 2217 client's bytes, as on the wire: the escaping of frames, the
// requests that set the far port up, and the reading of a server's stream
// in any pieces (data, option requests and their answers, acknowledgements).
#include "rfc2217.h"

#include "hex_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using platform::LineSettings;
namespace rfc2217 = platform::rfc2217;

std::string escaped(const std::string &data) {
  const std::vector<std::uint8_t> bytes = hexBytes(data);
  std::vector<std::uint8_t> out;
  rfc2217::appendEscaped(bytes.data(), bytes.size(), out);
  return hexText(out);
}

// Both strings must be spelled as hexText spells bytes, in capitals with single spaces, because
// they are compared as text.
struct Escape {
  const char *what;
  const char *data;
  const char *wire;
};

// Address 256 goes out as wire byte FF, and so do some checksums.
constexpr Escape kEscapes[] = {
    {"no FF", "A0 00 00 00 00 00 AF 0F", "A0 00 00 00 00 00 AF 0F"},
    {"address 256", "A0 FF 00 00 00 00 AF F0", "A0 FF FF 00 00 00 00 AF F0"},
    {"checksum FF", "A0 F0 00 00 00 00 AF FF", "A0 F0 00 00 00 00 AF FF FF"},
    {"preset 255 at address 256", "A0 FF 00 07 00 FF AF 08",
     "A0 FF FF 00 07 00 FF FF AF 08"},
    {"FF FF", "FF FF", "FF FF FF FF"},
    {"nothing", "", ""},
};

// Each row is checked in both directions: data is escaped and compared with wire, then a new
// client reads wire and must give data back. The checksum row grows from 8 bytes to 9 and shrinks
// to 8 again. No reply may come of it, since a doubled FF is data and not the start of a command.
TEST(Rfc2217Escaping, DoublesEveryFfAndReadsBackTheSameBytes) {
  for (const Escape &row : kEscapes) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(escaped(row.data), row.wire);
    rfc2217::Client client;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> replies;
    const std::vector<std::uint8_t> wire = hexBytes(row.wire);
    client.receive(wire.data(), wire.size(), data, replies);
    EXPECT_EQ(hexText(data), row.data);
    EXPECT_EQ(hexText(replies), "");
  }
}

// Entry i of wire and of words belongs to entry i of what portSettings returns, so the order of
// the requests is tested along with their bytes.
struct PortRequests {
  LineSettings settings;
  const char *wire[5]; // baud rate, data size, parity, stop size, control
  const char *words[5];
};

// Each request is FF FA 2C, a command code, the value and FF F0. The baud rate takes four bytes,
// highest first: 4800 is 12C0 in hex and goes out as 00 00 12 C0. The other values take one byte;
// parity is 01 for 'N', 02 for 'O' and 03 for 'E'.
const PortRequests kPortRequests[] = {
    {{4800, 8, 'N', 1},
     {"FF FA 2C 01 00 00 12 C0 FF F0", "FF FA 2C 02 08 FF F0",
      "FF FA 2C 03 01 FF F0", "FF FA 2C 04 01 FF F0", "FF FA 2C 05 01 FF F0"},
     {"4800 baud", "8 data bits", "no parity", "1 stop bit",
      "no flow control"}},
    {{19200, 7, 'E', 2},
     {"FF FA 2C 01 00 00 4B 00 FF F0", "FF FA 2C 02 07 FF F0",
      "FF FA 2C 03 03 FF F0", "FF FA 2C 04 02 FF F0", "FF FA 2C 05 01 FF F0"},
     {"19200 baud", "7 data bits", "even parity", "2 stop bits",
      "no flow control"}},
    {{2400, 5, 'O', 1},
     {"FF FA 2C 01 00 00 09 60 FF F0", "FF FA 2C 02 05 FF F0",
      "FF FA 2C 03 02 FF F0", "FF FA 2C 04 01 FF F0", "FF FA 2C 05 01 FF F0"},
     {"2400 baud", "5 data bits", "odd parity", "1 stop bit",
      "no flow control"}},
    // A value byte FF is escaped inside the request as in data.
    {{65535, 8, 'N', 1},
     {"FF FA 2C 01 00 00 FF FF FF FF FF F0", "FF FA 2C 02 08 FF F0",
      "FF FA 2C 03 01 FF F0", "FF FA 2C 04 01 FF F0", "FF FA 2C 05 01 FF F0"},
     {"65535 baud", "8 data bits", "no parity", "1 stop bit",
      "no flow control"}},
};

// The offer is telnet's WILL (FB) for option 2C. Making it settles nothing yet: the state is
// Pending until the server answers DO or DONT.
TEST(Rfc2217Negotiation, OffersTheComPortOption) {
  rfc2217::Client client;
  EXPECT_EQ(hexText(client.offerComPort()), "FF FB 2C");
  EXPECT_EQ(client.comPort(), rfc2217::Offer::Pending);
}

TEST(Rfc2217Negotiation, SetsThePortUpAsTheLineSettingsSay) {
  for (const PortRequests &row : kPortRequests) {
    SCOPED_TRACE(platform::describeLineSettings(row.settings));
    const std::vector<rfc2217::PortSetting> settings =
        rfc2217::portSettings(row.settings);
    // Stops here on any other count, because the loop below indexes the five-entry arrays wire and
    // words by i.
    ASSERT_EQ(settings.size(), 5U);
    for (std::size_t i = 0; i < settings.size(); ++i) {
      EXPECT_EQ(hexText(rfc2217::encodeSetting(settings[i])), row.wire[i]);
      EXPECT_EQ(settings[i].description, row.words[i]);
    }
  }
}

struct Stream {
  const char *what;
  const char *fromServer;
  const char *data;
  const char *replies;
};

// ser2net's opening: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY,
// WILL BINARY, DO COM-PORT-OPTION.
constexpr const char *kSer2netGreeting =
    "FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C";

// After the client's offer of the COM port option.
constexpr Stream kStreams[] = {
    {"data and an escaped FF", "41 FF FF 42", "41 FF 42", ""},
    {"ser2net's greeting: binary and SGA agreed to, echo refused, the "
     "server's DO answers the offer",
     kSer2netGreeting, "", "FF FD 03 FF FB 03 FF FE 01 FF FB 00 FF FD 00"},
    {"other options refused", "FF FD 18 FF FB 05 FF FD 1F", "",
     "FF FC 18 FF FE 05 FF FC 1F"},
    {"refusals of what is off need no answer", "FF FE 18 FF FC 01", "", ""},
    {"a request for the state already in is not answered",
     "FF FD 00 FF FD 00 FF FB 03 FF FB 03", "", "FF FB 00 FF FD 03"},
    {"an option agreed to and then turned off",
     "FF FD 00 FF FE 00 FF FB 00 FF FC 00", "",
     "FF FB 00 FF FC 00 FF FD 00 FF FE 00"},
    {"commands without options between data", "41 FF F1 42 FF F9 43 FF F0 44",
     "41 42 43 44", ""},
    {"acknowledgements and notifications are taken out",
     "41 FF FA 2C 65 00 00 12 C0 FF F0 FF FA 2C 6B 00 FF F0 42", "41 42", ""},
    {"FF inside a subnegotiation", "FF FA 2C 65 00 00 FF FF FF FF FF F0 41",
     "41", ""},
    {"another option's subnegotiation", "FF FA 18 01 FF F0 41", "41", ""},
    {"an unterminated subnegotiation ends at the next command",
     "FF FA 2C 65 00 FF FD 00 41", "41", "FF FB 00"},
};

struct Received {
  std::string data;
  std::string replies;
};

// Feeds the stream in pieces of the given size, the last maybe shorter.
Received feed(const std::vector<std::uint8_t> &stream, std::size_t piece) {
  rfc2217::Client client;
  // Made first because the greeting ends in DO 2C, which then counts as the answer to the offer
  // and gets no reply. The offer's own bytes are dropped here, so they are not in replies.
  client.offerComPort();
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> replies;
  // One client and the same two vectors serve all the pieces, so a command begun in one call can
  // be finished in the next and the output adds up. With 4 bytes in pieces of 3, the second call
  // gets min(3, 4 - 3) = 1 byte. piece must be above zero, or the loop would not end.
  for (std::size_t at = 0; at < stream.size(); at += piece)
    client.receive(stream.data() + at, std::min(piece, stream.size() - at),
                   data, replies);
  return {hexText(data), hexText(replies)};
}

TEST(Rfc2217Stream, TakesCommandsOutAndAnswersInAnyPieces) {
  for (const Stream &row : kStreams) {
    SCOPED_TRACE(row.what);
    const std::vector<std::uint8_t> stream = hexBytes(row.fromServer);
    // Piece size k puts a cut right after byte k, so over all the sizes every place in the stream
    // is cut at least once. For 41 FF FF 42, size 2 parts the two FFs. The last size gives the
    // whole stream in one call.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
      const Received got = feed(stream, piece);
      EXPECT_EQ(got.data, row.data);
      EXPECT_EQ(got.replies, row.replies);
    }
  }
}

struct OfferCase {
  const char *what;
  const char *fromServer;
  const char *replies;
  rfc2217::Offer state;
  bool offered;
};

// The same DO 2C is read in two ways: after the client's offer it is the answer and gets no reply,
// without an offer it is a request and gets FF FB 2C. A DONT that refuses the offer needs no
// reply, but one that turns off an accepted option is confirmed with FF FC 2C. The server's WILL
// 2C is about its own side, so refusing it leaves the client's offer Pending.
constexpr OfferCase kOffers[] = {
    {"no answer yet", "FF FD 00", "FF FB 00", rfc2217::Offer::Pending, true},
    {"accepted", "FF FD 2C", "", rfc2217::Offer::Accepted, true},
    {"refused", "FF FE 2C", "", rfc2217::Offer::Refused, true},
    {"accepted, then turned off", "FF FD 2C FF FE 2C", "FF FC 2C",
     rfc2217::Offer::Refused, true},
    {"asked for before the offer", "FF FD 2C", "FF FB 2C",
     rfc2217::Offer::Accepted, false},
    {"the server's own offer is refused", "FF FB 2C", "FF FE 2C",
     rfc2217::Offer::Pending, true},
};

TEST(Rfc2217Negotiation, FollowsTheServersAnswerToTheOffer) {
  for (const OfferCase &row : kOffers) {
    SCOPED_TRACE(row.what);
    rfc2217::Client client;
    if (row.offered)
      client.offerComPort();
    const std::vector<std::uint8_t> stream = hexBytes(row.fromServer);
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> replies;
    client.receive(stream.data(), stream.size(), data, replies);
    EXPECT_EQ(client.comPort(), row.state);
    EXPECT_EQ(hexText(replies), row.replies);
  }
}

// command is the client's own code for the request; the server's answer carries that code plus
// 100, so 65 hex (101) answers code 1.
struct AckCase {
  const char *what;
  const char *fromServer;
  std::uint8_t command;
  unsigned count;
  std::uint32_t value;
};

// An answer counts only if its option, code and value size fit: four bytes for the baud rate, one
// for the others. 25 80 is 9600 and 12 C0 is 4800, so the row with two answers ends with count 2
// and value 4800. Where nothing fits, both stay 0.
constexpr AckCase kAcks[] = {
    {"baud rate", "FF FA 2C 65 00 00 12 C0 FF F0", rfc2217::kSetBaudRate, 1,
     4800},
    {"data size", "FF FA 2C 66 08 FF F0", rfc2217::kSetDataSize, 1, 8},
    {"parity", "FF FA 2C 67 01 FF F0", rfc2217::kSetParity, 1, 1},
    {"stop size", "FF FA 2C 68 02 FF F0", rfc2217::kSetStopSize, 1, 2},
    {"control", "FF FA 2C 69 01 FF F0", rfc2217::kSetControl, 1, 1},
    {"each answer counts, the last value stands",
     "FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 65 00 00 12 C0 FF F0",
     rfc2217::kSetBaudRate, 2, 4800},
    {"another command's answer", "FF FA 2C 66 08 FF F0", rfc2217::kSetBaudRate,
     0, 0},
    {"the client's own code is no answer", "FF FA 2C 01 00 00 12 C0 FF F0",
     rfc2217::kSetBaudRate, 0, 0},
    {"a value of the wrong size", "FF FA 2C 66 08 08 FF F0",
     rfc2217::kSetDataSize, 0, 0},
    {"a short baud rate", "FF FA 2C 65 12 C0 FF F0", rfc2217::kSetBaudRate, 0,
     0},
    {"another option", "FF FA 2B 66 08 FF F0", rfc2217::kSetDataSize, 0, 0},
};

TEST(Rfc2217Acknowledgement, MatchesTheCommandAndReadsItsValue) {
  for (const AckCase &row : kAcks) {
    SCOPED_TRACE(row.what);
    rfc2217::Client client;
    client.offerComPort();
    const std::vector<std::uint8_t> stream = hexBytes(row.fromServer);
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> replies;
    client.receive(stream.data(), stream.size(), data, replies);
    const rfc2217::Acknowledgement ack = client.acknowledgement(row.command);
    EXPECT_EQ(ack.count, row.count);
    EXPECT_EQ(ack.value, row.value);
    EXPECT_EQ(hexText(data), "");
  }
}

// Puts a space between copies and none after the last, so the result can be compared with
// hexText's output as well as fed to hexBytes.
std::string repeated(const std::string &hex, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += (out.empty() ? "" : " ") + hex;
  return out;
}

struct FloodCase {
  const char *what;
  std::string fromServer; // all at once
  std::string replies;    // all that is answered
  const char *flood;      // part of the reason; empty: no flood
};

// A server that asks for options again and again is answered a few times
// a second, per option and in all, then not at all, and named a flood.
TEST(Rfc2217Negotiation, AFloodOfOptionRequestsGetsABoundedAnswer) {
  // Turning binary on and off costs two answers a round, so the limit of 8 for one option is
  // reached after 4 rounds. In the last row six requests get five answers, because the second FF
  // FD 00 asks for a state already in; no limit is reached.
  const FloodCase rows[] = {
      {"a refused option asked for again and again",
       repeated("FF FD 05", 100000), repeated("FF FC 05", 8),
       "option 5 (more than 8 answers to it a second)"},
      {"binary turned on and off", repeated("FF FB 00 FF FC 00", 50000),
       repeated("FF FD 00 FF FE 00", 4),
       "option 0 (more than 8 answers to it a second)"},
      {"each of 40 options asked for once",
       [] {
         std::string out;
         for (int option = 100; option < 140; ++option)
           out += "FF FD " + hexText({static_cast<std::uint8_t>(option)}) + ' ';
         return out;
       }(),
       [] {
         std::string out;
         // Ends at 131, as options 100 to 131 use up the 32 answers given in all. Option 132 is
         // the first to go unanswered, and so the one named.
         for (int option = 100; option < 132; ++option)
           out += (option == 100 ? "FF FC " : " FF FC ") +
                  hexText({static_cast<std::uint8_t>(option)});
         return out;
       }(),
       "option 132 (more than 32 answers in all a second)"},
      {"a few requests, as a server makes them",
       "FF FD 00 FF FB 00 FF FD 03 FF FB 03 FF FD 05 FF FD 00",
       "FF FB 00 FF FD 00 FF FB 03 FF FD 03 FF FC 05", ""},
  };
  for (const FloodCase &row : rows) {
    SCOPED_TRACE(row.what);
    rfc2217::Client client;
    const std::vector<std::uint8_t> stream = hexBytes(row.fromServer);
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> replies;
    client.receive(stream.data(), stream.size(), data, replies);
    EXPECT_EQ(hexText(replies), row.replies);
    EXPECT_EQ(hexText(data), "");
    // An empty text is found in any string, so for the row without a flood this passes whatever
    // flood() says, and the check after it decides.
    EXPECT_NE(client.flood().find(row.flood), std::string::npos)
        << client.flood();
    EXPECT_EQ(client.flood().empty(), std::string(row.flood).empty());
  }
}

// The same request a few times a second, for a long time, is no flood.
TEST(Rfc2217Negotiation, RequestsSpreadOverTimeAreAnsweredEachTime) {
  rfc2217::Client client;
  const std::vector<std::uint8_t> ask = hexBytes("FF FD 05");
  // The time is passed in rather than read from a clock, so 600 steps of 200 ms cover two minutes
  // without waiting. Five requests a second stay under the 8 answers allowed to one option.
  rfc2217::Client::Clock::time_point now{};
  std::vector<std::uint8_t> replies;
  for (int i = 0; i < 600; ++i, now += std::chrono::milliseconds(200)) {
    std::vector<std::uint8_t> data;
    client.receive(ask.data(), ask.size(), data, replies, now);
  }
  // Three bytes for each refusal, FF FC 05, so 1800 bytes mean that no request went unanswered.
  EXPECT_EQ(replies.size(), 600U * 3);
  EXPECT_EQ(client.flood(), "");
}

} // namespace
