// The line over the network: its addresses, the RFC 2217 set-up of the far
// port, and the pacing that keeps writes to the far port's speed.
#include "network_line.h"

#include "host_port.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kExpected =
    "expected tcp://HOST:PORT or rfc2217://HOST:PORT";

// Far-port data that nobody reads is kept up to this much, the newest.
constexpr std::size_t kMaxPending = std::size_t{64} * 1024;

// Bytes that may wait unacknowledged before a write: four frames and a
// query, what a far end that reads leaves between two acknowledgements.
constexpr long kRoom = 4 * 8 + 10;
// How often a write that waits for room looks again.
constexpr int kLookMs = 5;

// The query an RFC 2217 server answers with its baud rate: a value of 0
// asks for the setting in effect and changes nothing.
rfc2217::PortSetting baudQuery() {
  return {rfc2217::kSetBaudRate, 0, "the baud rate"};
}

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - Clock::now())
                        .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A server that turns a connection away often says why, in text, first.
std::string whatTheServerSaid(const std::vector<std::uint8_t> &data) {
  std::string text;
  for (std::uint8_t b : data) {
    if (b >= 0x20 && b < 0x7F)
      text += static_cast<char>(b);
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  if (text.empty())
    return "";
  return " (the device server said \"" + text.substr(0, 120) + "\")";
}

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' ||
         c == '-' || c == '.';
}

} // namespace

bool isNetworkUrl(const std::string &text) {
  const std::size_t mark = text.find("://");
  return mark != std::string::npos && mark > 0 &&
         std::isalpha(static_cast<unsigned char>(text[0])) != 0 &&
         std::all_of(text.begin(),
                     text.begin() + static_cast<std::ptrdiff_t>(mark),
                     isSchemeChar);
}

bool parseNetworkUrl(const std::string &text, NetworkUrl &out,
                     std::string &error, bool listener) {
  const auto fail = [&](const std::string &why) {
    error = "network address '" + text + "': " + why;
    return false;
  };
  if (!isNetworkUrl(text))
    return fail(kExpected);
  const std::size_t mark = text.find("://");
  std::string scheme = text.substr(0, mark);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  NetworkUrl url;
  if (scheme == "tcp")
    url.scheme = NetworkScheme::Tcp;
  else if (scheme == "rfc2217")
    url.scheme = NetworkScheme::Rfc2217;
  else
    return fail("unknown scheme '" + text.substr(0, mark) + "' (" + kExpected +
                ")");
  common::HostPort where;
  std::string why;
  if (!common::parseHostPort(text.substr(mark + 3), {false, listener, false},
                             where, why))
    return fail(why);
  url.host = where.host;
  url.port = where.port;
  out = url;
  return true;
}

NetworkLine::~NetworkLine() {
  std::string ignored;
  drain(ignored);
  close();
}

bool NetworkLine::open(const std::string &url, const LineSettings &settings,
                       std::string &error) {
  close();
  name_ = url;
  NetworkUrl parsed;
  if (!parseNetworkUrl(url, parsed, error))
    return false;
  std::string why;
  if (settings.baud <= 0) {
    why = "no baud rate to pace the line at";
  } else if (stream_.connect(parsed.host, parsed.port,
                             options_.connectTimeoutMs, why)) {
    stream_.limitSendBuffer();
    telnet_ = parsed.scheme == NetworkScheme::Rfc2217;
    client_ = rfc2217::Client{};
    answersQueries_ = false;
    queryOut_ = false;
    stall_ = stallDeadline(settings);
    if (!telnet_ || negotiate(settings, why)) {
      byteTime_ = std::chrono::nanoseconds(
          1000000000LL * bitsPerByte(settings) / settings.baud);
      wireFree_ = Clock::now();
      return true;
    }
    stream_.close();
  }
  error = name_ + ": " + why;
  return false;
}

bool NetworkLine::negotiate(const LineSettings &settings, std::string &error) {
  const std::string noAnswer =
      ": no answer within " + describeWait(options_.answerTimeoutMs);
  const auto failed = [&] {
    error += whatTheServerSaid(pending_);
    return false;
  };
  if (!send(client_.offerComPort(), error))
    return failed();
  int result = awaitAnswer(
      [this] { return client_.comPort() != rfc2217::Offer::Pending; }, error);
  if (result < 0)
    return failed();
  if (result == 0 || client_.comPort() != rfc2217::Offer::Accepted) {
    error = result == 0 ? "the device server did not accept RFC 2217 (COM "
                          "port control)" +
                              noAnswer
                        : "the device server refused RFC 2217 (COM port "
                          "control)";
    return false;
  }
  for (const rfc2217::PortSetting &setting : rfc2217::portSettings(settings)) {
    const unsigned before = client_.acknowledgement(setting.command).count;
    if (!send(rfc2217::encodeSetting(setting), error))
      return failed();
    result = awaitAnswer(
        [&] { return client_.acknowledgement(setting.command).count > before; },
        error);
    if (result < 0)
      return failed();
    const rfc2217::Acknowledgement ack =
        client_.acknowledgement(setting.command);
    if (result == 0 || ack.value != setting.value) {
      error =
          "the device server did not accept " + setting.description +
          (result == 0 ? noAnswer
                       : " (it answered " + std::to_string(ack.value) + ")");
      return false;
    }
  }
  // A server that answers a query is asked one after every write; one
  // that does not is watched through the socket's queue alone.
  const unsigned before = client_.acknowledgement(rfc2217::kSetBaudRate).count;
  if (!send(rfc2217::encodeSetting(baudQuery()), error))
    return failed();
  result = awaitAnswer(
      [&] {
        return client_.acknowledgement(rfc2217::kSetBaudRate).count > before;
      },
      error);
  if (result < 0)
    return failed();
  answersQueries_ = result > 0;
  pending_.clear(); // what came in before the port was set up is noise
  return true;
}

int NetworkLine::awaitAnswer(const std::function<bool()> &answered,
                             std::string &error) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(options_.answerTimeoutMs);
  while (!answered()) {
    const int left = msUntil(deadline);
    if (left == 0)
      return 0;
    if (receive(left, error) < 0)
      return -1;
  }
  return 1;
}

// One read from the server: data to pending_, and over telnet the answers
// its option requests need, sent at once. The count read, 0 or -1.
long NetworkLine::receive(int timeoutMs, std::string &error) {
  // A server that flooded negotiation has lost the line for good.
  if (!client_.flood().empty()) {
    error = client_.flood();
    return -1;
  }
  std::uint8_t raw[512];
  const long n = stream_.read(raw, sizeof raw, timeoutMs, error);
  if (n <= 0)
    return n;
  const auto count = static_cast<std::size_t>(n);
  std::vector<std::uint8_t> replies;
  if (telnet_) {
    client_.receive(raw, count, pending_, replies);
    if (!client_.flood().empty())
      return receive(0, error);
  } else
    pending_.insert(pending_.end(), raw, raw + count);
  if (pending_.size() > kMaxPending)
    pending_.erase(pending_.begin(),
                   pending_.end() - static_cast<std::ptrdiff_t>(kMaxPending));
  return replies.empty() || send(replies, error) ? n : -1;
}

bool NetworkLine::send(const std::vector<std::uint8_t> &bytes,
                       std::string &error) {
  return stream_.writeAll(bytes.data(), bytes.size(), options_.writeTimeoutMs,
                          error);
}

bool NetworkLine::writeAll(const std::uint8_t *bytes, std::size_t count,
                           std::string &error) {
  if (!isOpen()) {
    error = name_ + ": the line is closed";
    return false;
  }
  const Clock::time_point start = std::max(wireFree_, Clock::now());
  std::this_thread::sleep_until(start);
  // What the server sent meanwhile is kept for read; reading it also finds
  // a connection that the server has closed, before these bytes are lost.
  std::string why;
  long got = 1;
  for (int i = 0; i < 16 && got > 0; ++i)
    got = receive(0, why);
  std::vector<std::uint8_t> wire;
  if (telnet_)
    rfc2217::appendEscaped(bytes, count, wire);
  else
    wire.assign(bytes, bytes + count);
  if (got < 0 || !farEndTakes(why) || !send(wire, why)) {
    error = name_ + ": " + why;
    return false;
  }
  wireFree_ = start + byteTime_ * static_cast<std::int64_t>(count);
  if (!probe(why)) {
    error = name_ + ": " + why;
    return false;
  }
  return true;
}

// After a write, a query to a server that answers them, unless one is out.
bool NetworkLine::probe(std::string &error) {
  if (!answersQueries_ || queryOut_)
    return true;
  queryOut_ = true;
  queryCount_ = client_.acknowledgement(rfc2217::kSetBaudRate).count;
  queryDue_ = std::max(wireFree_, Clock::now()) + stall_;
  return send(rfc2217::encodeSetting(baudQuery()), error);
}

// Whether the far end still takes what it is sent: the last query was
// answered in time, and the socket's queue is, or gets, short enough.
bool NetworkLine::farEndTakes(std::string &error) {
  if (queryOut_ &&
      client_.acknowledgement(rfc2217::kSetBaudRate).count > queryCount_)
    queryOut_ = false;
  if (queryOut_ && Clock::now() > queryDue_)
    return stoppedReading(error);
  return queueBelow(kRoom, error);
}

// Waits while more than `room` bytes are unacknowledged, for as long as
// the queue keeps shrinking; a queue that stands still for the stall
// deadline is a far end that stopped reading.
bool NetworkLine::queueBelow(long room, std::string &error) {
  long queued = stream_.unacknowledged();
  Clock::time_point moved = Clock::now();
  while (queued > room) {
    if (Clock::now() - moved >= stall_)
      return stoppedReading(error);
    if (receive(kLookMs, error) < 0)
      return false;
    const long now = stream_.unacknowledged();
    if (now < queued)
      moved = Clock::now();
    queued = now;
  }
  return true;
}

bool NetworkLine::stoppedReading(std::string &error) {
  stream_.discard();
  pending_.clear();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2g",
                static_cast<double>(stall_.count()) / 1000.0);
  error = std::string("the far end stopped reading: it took nothing for ") +
          seconds + " s";
  return false;
}

long NetworkLine::read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
                       std::string &error) {
  if (!isOpen()) {
    error = name_ + ": the line is closed";
    return -1;
  }
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  while (pending_.empty()) {
    std::string why;
    const long n = receive(timeoutMs < 0 ? -1 : msUntil(deadline), why);
    if (n < 0) {
      error = name_ + ": " + why;
      return -1;
    }
    if (n == 0)
      return 0; // the time ran out, or a signal came
  }
  const std::size_t count = std::min(size, pending_.size());
  std::copy_n(pending_.begin(), count, buffer);
  pending_.erase(pending_.begin(),
                 pending_.begin() + static_cast<std::ptrdiff_t>(count));
  return static_cast<long>(count);
}

// The far port's time for what was written, then what the socket still
// holds, for as long as it goes.
bool NetworkLine::drain(std::string &error) {
  if (!isOpen())
    return true;
  std::this_thread::sleep_until(wireFree_);
  std::string why;
  if (queueBelow(0, why))
    return true;
  error = name_ + ": " + why;
  return false;
}

bool NetworkLine::guard(const std::uint8_t *stops, std::size_t count,
                        std::string &error) {
  std::vector<std::uint8_t> wire;
  if (telnet_)
    rfc2217::appendEscaped(stops, count, wire);
  else
    wire.assign(stops, stops + count);
  return guard_.guard(stream_.handle(), wire.data(), wire.size(), error);
}

void NetworkLine::close() {
  guard_.release();
  stream_.close();
  pending_.clear();
}

} // namespace platform
