// A line behind a serial device server on the network, used as a serial
// port is: "tcp://HOST:PORT" for a raw byte stream, "rfc2217://HOST:PORT"
// for Telnet COM Port Control, which also sets the far port up as the line's
// settings say. The line paces what it writes at the far port's speed.
#ifndef PSP_PLATFORM_NETWORK_LINE_H
#define PSP_PLATFORM_NETWORK_LINE_H

#include "guardian.h"
#include "rfc2217.h"
#include "serial_port.h"
#include "socket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class NetworkScheme { Tcp, Rfc2217 };

struct NetworkUrl {
  NetworkScheme scheme = NetworkScheme::Tcp;
  std::string host; // an IPv6 address without its brackets
  int port = 0;
};

// True when text names a line on the network ("SCHEME://..."), false for a
// device path such as /dev/ttyUSB0 or COM3. An unknown scheme counts as a
// network address, so that parseNetworkUrl can say what is wrong with it.
bool isNetworkUrl(const std::string &text);

// Reads "tcp://HOST:PORT" or "rfc2217://HOST:PORT": HOST a name, an IPv4
// address or an IPv6 address in brackets ("[::1]:7001"); PORT 1..65535, or
// 0 too for a `listener` (a port the system picks).
bool parseNetworkUrl(const std::string &text, NetworkUrl &out,
                     std::string &error, bool listener = false);

struct NetworkLineOptions {
  int connectTimeoutMs = 3000;
  int answerTimeoutMs = 3000; // for each answer of an RFC 2217 server
  int writeTimeoutMs = 3000;
};

class NetworkLine {
public:
  explicit NetworkLine(const NetworkLineOptions &options = {})
      : options_(options) {}
  NetworkLine(const NetworkLine &) = delete;
  NetworkLine &operator=(const NetworkLine &) = delete;
  ~NetworkLine(); // drains and closes

  // Connects; over RFC 2217 also sets the far port up (baud rate, data
  // size, parity, stop size, no flow control) and fails, before anything
  // is sent, when the server does not accept a setting in time ("the
  // device server did not accept 4800 baud"). Errors name the URL.
  bool open(const std::string &url, const LineSettings &settings,
            std::string &error);

  // Writes every byte once the far port has sent what came before, so a
  // write returns when its bytes go onto the wire and a wait afterwards is
  // time on the line. False, with the error, when the connection failed
  // ("the connection was dropped"); the bytes count as not sent.
  // What the far end has not taken stays bounded: the socket's send buffer
  // is kept small, and a write waits while more than a few frames there
  // are unacknowledged. When that queue does not shrink for the stall
  // deadline (four frame times, at least 0.2 s), or an RFC 2217 server
  // leaves unanswered for as long, past the time the far port needs for
  // what came before, the query sent after the last write, the far end has
  // stopped reading: the write fails ("the far end stopped reading") and
  // the connection is reset, dropping what it still held.
  bool writeAll(const std::uint8_t *bytes, std::size_t count,
                std::string &error);

  // Waits up to timeoutMs (-1: no limit) for bytes from the far port and
  // reads what is there. Returns the count; 0 when the time ran out or a
  // signal interrupted the wait; -1 with the error when the line failed.
  long read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
            std::string &error);

  // Waits until the far port has had the time to send everything written.
  bool drain(std::string &error);
  // The all-stop frames that a crash, or the guardian when the program dies
  // unseen, writes on this connection (guardian.h); until close().
  bool guard(const std::uint8_t *stops, std::size_t count, std::string &error);
  void close();

  bool isOpen() const { return stream_.isOpen(); }
  const std::string &name() const { return name_; }

private:
  using Clock = std::chrono::steady_clock;
  bool negotiate(const LineSettings &settings, std::string &error);
  int awaitAnswer(const std::function<bool()> &answered, std::string &error);
  long receive(int timeoutMs, std::string &error);
  bool send(const std::vector<std::uint8_t> &bytes, std::string &error);
  bool probe(std::string &error);
  bool farEndTakes(std::string &error);
  bool queueBelow(long room, std::string &error);
  bool stoppedReading(std::string &error);

  NetworkLineOptions options_;
  TcpStream stream_;
  bool telnet_ = false;
  rfc2217::Client client_;
  std::vector<std::uint8_t> pending_; // received, not read yet
  std::chrono::nanoseconds byteTime_{0};
  Clock::time_point wireFree_;         // when the far port has sent all written
  std::chrono::milliseconds stall_{0}; // stallDeadline() of the settings
  // The server answers the query that follows each write once it has read
  // what came before: whether it answers them at all (it answered the one
  // after the set-up), whether one is out, its answer's count and its
  // deadline.
  bool answersQueries_ = false;
  bool queryOut_ = false;
  unsigned queryCount_ = 0;
  Clock::time_point queryDue_;
  std::string name_;
  LineGuard guard_;
};

} // namespace platform

#endif
