// TCP over the loopback: a listener and a connection over IPv4 and IPv6,
// bytes both ways, waits that end, and the words of each failure.
#include "host_port.h"
#include "socket.h"

#include "read_hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::TcpListener;
using platform::TcpStream;

bool sendHex(const TcpStream &stream, const std::string &hex,
             std::string &error) {
  const std::vector<std::uint8_t> bytes = hexBytes(hex);
  return stream.writeAll(bytes.data(), bytes.size(), 1000, error);
}

// peerPrefix stops before the port number, since the system picks the client's port.
struct Loopback {
  const char *listenOn;
  const char *connectTo;
  const char *peerPrefix; // the listener's view of the client
};

// An IPv6 address stands in brackets, to part it from the port's colon. In the last row the
// listener is on IPv4 alone, so the client has to reach that address even where localhost also
// means ::1.
constexpr Loopback kLoopbacks[] = {
    {"127.0.0.1", "127.0.0.1", "127.0.0.1:"},
    {"::1", "::1", "[::1]:"},
    {"127.0.0.1", "localhost", "127.0.0.1:"},
};

TEST(Socket, CarriesBytesBothWaysOverIpv4AndIpv6) {
  for (const Loopback &row : kLoopbacks) {
    SCOPED_TRACE(std::string(row.listenOn) + " <- " + row.connectTo);
    TcpListener listener;
    std::string error;
    // Port 0 lets the system choose a free one; port() then gives the number to connect to.
    ASSERT_TRUE(listener.listen(row.listenOn, 0, error)) << error;
    ASSERT_GT(listener.port(), 0);
    TcpStream client;
    // This succeeds before accept is called, because the system completes the connection and
    // queues it. So one thread can play both ends.
    ASSERT_TRUE(client.connect(row.connectTo, listener.port(), 2000, error))
        << error;
    EXPECT_EQ(client.peer(),
              common::joinHostPort(row.connectTo, listener.port()));
    TcpStream server;
    ASSERT_EQ(listener.accept(server, 2000, error), 1) << error;
    EXPECT_EQ(server.peer().rfind(row.peerPrefix, 0), 0U) << server.peer();

    ASSERT_TRUE(sendHex(client, "A0 FF 00 00 00 00 AF F0", error)) << error;
    EXPECT_EQ(readHex(server, 8), "A0 FF 00 00 00 00 AF F0");
    ASSERT_TRUE(sendHex(server, "FF 01", error)) << error;
    EXPECT_EQ(readHex(client, 2), "FF 01");
  }
}

// For accept as for read, 0 means that the time ran out, which is no failure. readHex counts on
// this: it tries again after 0 and stops at a negative result.
TEST(Socket, WaitsEndWithNothingToRead) {
  TcpListener listener;
  std::string error;
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, error)) << error;
  TcpStream server;
  EXPECT_EQ(listener.accept(server, 50, error), 0);
  TcpStream client;
  ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), 2000, error));
  ASSERT_EQ(listener.accept(server, 2000, error), 1) << error;
  std::uint8_t buffer[8];
  EXPECT_EQ(client.read(buffer, sizeof buffer, 50, error), 0);
  EXPECT_EQ(client.read(buffer, sizeof buffer, 0, error), 0);
}

TEST(Socket, SaysWhenThePeerHasGone) {
  TcpListener listener;
  std::string error;
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, error)) << error;
  TcpStream client;
  ASSERT_TRUE(client.connect("127.0.0.1", listener.port(), 2000, error));
  TcpStream server;
  ASSERT_EQ(listener.accept(server, 2000, error), 1) << error;
  server.close();
  std::uint8_t buffer[8];
  // A closed peer gives -1, not the 0 of the system's own read, as 0 already means that nothing
  // came in time.
  EXPECT_EQ(client.read(buffer, sizeof buffer, 2000, error), -1);
  EXPECT_EQ(error, "the connection was dropped");
}

// A port that was free a moment ago, with nothing listening on it now.
int unusedPort() {
  // The listener ends with the function, which frees its port. A result of 0 stands for a failed
  // listen.
  TcpListener listener;
  std::string error;
  return listener.listen("127.0.0.1", 0, error) ? listener.port() : 0;
}

TEST(Socket, SaysWhyItCannotConnect) {
  TcpStream stream;
  std::string error;
  const int port = unusedPort();
  ASSERT_GT(port, 0);
  EXPECT_FALSE(stream.connect("127.0.0.1", port, 2000, error));
  EXPECT_EQ(error, "connection refused");
  // The ending .invalid is reserved and does not resolve. The stream is the one whose connect has
  // just failed, so a failure must leave it fit for another try.
  EXPECT_FALSE(stream.connect("nosuch.invalid", 7001, 2000, error));
  EXPECT_EQ(error, "nosuch.invalid does not resolve");
  EXPECT_FALSE(stream.isOpen());
}

// A listener that accepts nothing fills its queue; the connection after
// that is never answered.
TEST(Socket, GivesUpOnAServerThatDoesNotAnswer) {
  TcpListener listener;
  std::string error;
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, error)) << error;
  // The vector keeps the connections open, so that each holds its place in the queue. The first
  // that gets no answer in 200 ms ends the loop, and error keeps its text for the check below.
  std::vector<TcpStream> queued(8);
  bool timedOut = false;
  for (TcpStream &stream : queued) {
    if (!stream.connect("127.0.0.1", listener.port(), 200, error)) {
      timedOut = true;
      break;
    }
  }
  ASSERT_TRUE(timedOut) << "the listener's queue never filled";
  EXPECT_EQ(error, "no answer from 127.0.0.1:" +
                       std::to_string(listener.port()) + " within 200 ms");
}

// The first listener stays open throughout, so its port, chosen by the system, is surely taken
// when the second asks for it.
TEST(Socket, SaysWhenThePortIsTaken) {
  TcpListener first;
  std::string error;
  ASSERT_TRUE(first.listen("127.0.0.1", 0, error)) << error;
  TcpListener second;
  EXPECT_FALSE(second.listen("127.0.0.1", first.port(), error));
  EXPECT_EQ(error, "127.0.0.1:" + std::to_string(first.port()) + " is in use");
}

} // namespace
