// The TCP interface and the network line on Windows (Winsock), over the
// loopback: bytes both ways over IPv4 and IPv6, waits that end, the words
// of each failure, and an RFC 2217 set-up against a server the test plays.
// No test framework (none is cross-built): prints every failure and exits
// 1 if there was any.
#include "network_line.h"
#include "read_hex.h"
#include "scripted_server.h"
#include "socket.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every check adds to this list and main reads it at the end to print the failures and choose the
// exit code.
std::vector<std::string> failures;

// Records a failure and returns, so the steps after it still run; a caller that cannot go on has
// to return by itself.
void expect(bool ok, const std::string &what) {
  if (!ok)
    failures.push_back(what);
}

void expectEqual(const std::string &got, const std::string &wanted,
                 const std::string &what) {
  expect(got == wanted,
         what + ": got \"" + got + "\", wanted \"" + wanted + "\"");
}

void bothWays(const char *host, const std::string &peerPrefix) {
  const std::string where = std::string(host) + ": ";
  platform::TcpListener listener;
  std::string error;
  // Port 0 lets the system pick a free port, which listener.port() then gives to the client.
  // Without a listener nothing below can work, so the function ends here.
  if (!listener.listen(host, 0, error))
    return expect(false, where + error);
  platform::TcpStream client;
  platform::TcpStream server;
  // Connecting before accepting works on one thread because the system completes the connection
  // while it waits in the listener's queue.
  expect(client.connect(host, listener.port(), 2000, error), where + error);
  expect(listener.accept(server, 2000, error) == 1, where + "accept " + error);
  // Only the start is compared, since the client's own port is picked by the system and differs on
  // each run.
  expect(server.peer().rfind(peerPrefix, 0) == 0, where + server.peer());
  const std::vector<std::uint8_t> frame = hexBytes("A0 FF 00 00 00 00 AF F0");
  expect(client.writeAll(frame.data(), frame.size(), 1000, error),
         where + error);
  expectEqual(readHex(server, 8), "A0 FF 00 00 00 00 AF F0", where + "frame");
  std::uint8_t byte = 0;
  // A read has three outcomes: a count of bytes, 0 when the wait ends with nothing, and -1 when
  // the connection has failed. This one must give 0 after 50 ms, and the one after the close -1.
  expect(client.read(&byte, 1, 50, error) == 0, where + "a read did not end");
  server.close();
  expect(client.read(&byte, 1, 2000, error) == -1, where + "no drop seen");
  expectEqual(error, "the connection was dropped", where + "drop");
}

// The listener is gone once this returns, so the port it was given has nobody listening. If it
// could not listen at all the result is 0.
int unusedPort() {
  platform::TcpListener listener;
  std::string error;
  return listener.listen("127.0.0.1", 0, error) ? listener.port() : 0;
}

void failuresInWords() {
  platform::TcpStream stream;
  std::string error;
  expect(!stream.connect("127.0.0.1", unusedPort(), 5000, error), "refused");
  expectEqual(error, "connection refused", "refused");
  // Names under .invalid are reserved and never resolve, so the answer does not depend on the
  // network.
  expect(!stream.connect("nosuch.invalid", 7001, 2000, error), "resolves");
  expectEqual(error, "nosuch.invalid does not resolve", "resolve");
  // Both listeners stay in scope to the end, because the second can only be refused while the
  // first still holds the port.
  platform::TcpListener first;
  platform::TcpListener second;
  expect(first.listen("127.0.0.1", 0, error), error);
  expect(!second.listen("127.0.0.1", first.port(), error), "bound twice");
  expectEqual(error, "127.0.0.1:" + std::to_string(first.port()) + " is in use",
              "port in use");
}

void networkLine() {
  const platform::LineSettings settings{4800, 8, 'N', 1};
  platform::NetworkLineOptions options;
  options.answerTimeoutMs = 300;
  {
    // A server with an empty script answers nothing, so open must give up after the 300 ms set
    // above. The block ends this server and line before the next pair starts.
    ScriptedServer silent({});
    platform::NetworkLine line(options);
    std::string error;
    const std::string url =
        "rfc2217://127.0.0.1:" + std::to_string(silent.port());
    expect(!line.open(url, settings, error), "a silent server was accepted");
    expectEqual(error,
                url + ": the device server did not accept RFC 2217 (COM port "
                      "control): no answer within 300 ms",
                "silent server");
  }
  // Each pair is a request and the answer to it. 4800 is 12 C0 in hex, and an answer repeats the
  // value under a code 64 hex higher than the request's, as 01 becomes 65.
  ScriptedServer server(
      {{"FF FB 2C", "FF FD 2C"},
       {"FF FA 2C 01 00 00 12 C0 FF F0", "FF FA 2C 65 00 00 12 C0 FF F0"},
       {"FF FA 2C 02 08 FF F0", "FF FA 2C 66 08 FF F0"},
       {"FF FA 2C 03 01 FF F0", "FF FA 2C 67 01 FF F0"},
       {"FF FA 2C 04 01 FF F0", "FF FA 2C 68 01 FF F0"},
       {"FF FA 2C 05 01 FF F0", "FF FA 2C 69 01 FF F0"}});
  platform::NetworkLine line(options);
  std::string error;
  const std::string url =
      "rfc2217://127.0.0.1:" + std::to_string(server.port());
  expect(line.open(url, settings, error), "set-up: " + error);
  // Holds both bytes that matter to telnet. FF starts a telnet command and must be doubled, so the
  // frame arrives ending in AF FF FF, while F0 has a meaning only after FF and goes out once.
  const std::vector<std::uint8_t> frame = hexBytes("A0 F0 00 00 00 00 AF FF");
  expect(line.writeAll(frame.data(), frame.size(), error), "write: " + error);
  line.close();
  // The script has no answer for the baud rate query sent after the set-up, and the frame must
  // still follow it.
  expectEqual(server.received(),
              "FF FB 2C FF FA 2C 01 00 00 12 C0 FF F0 FF FA 2C 02 08 FF F0 "
              "FF FA 2C 03 01 FF F0 FF FA 2C 04 01 FF F0 FF FA 2C 05 01 FF F0 "
              "FF FA 2C 01 00 00 00 00 FF F0 " // the baud rate asked for
              "A0 F0 00 00 00 00 AF FF FF",
              "what the server received");
}

} // namespace

// All four groups run whatever the earlier ones found, so one run shows every failure. The count
// is printed even when it is 0.
int main() {
  bothWays("127.0.0.1", "127.0.0.1:");
  bothWays("::1", "[::1]:");
  failuresInWords();
  networkLine();
  for (const std::string &failure : failures)
    std::printf("FAILED: %s\n", failure.c_str());
  std::printf("loopback: %lu failures\n",
              static_cast<unsigned long>(failures.size()));
  return failures.empty() ? 0 : 1;
}
