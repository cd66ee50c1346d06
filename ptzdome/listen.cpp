// A line made of the connections to a listening socket, one at a time.
#include "listen.h"

#include "host_port.h"
#include "socket.h"

#include <ostream>

namespace ptzdome {
namespace {

// The dome only ever answers a host that reads; a write that waits longer
// than this has no reader.
constexpr int kWriteTimeoutMs = 3000;

class Listener final : public platform::Line {
public:
  explicit Listener(std::ostream &notices) : notices_(notices) {}

  bool listen(const std::string &host, int port, std::string &error) {
    url_ = "tcp://" + common::joinHostPort(host, port);
    if (!listener_.listen(host, port, error))
      return false;
    url_ = "tcp://" + common::joinHostPort(host, listener_.port());
    return true;
  }

  bool writeAll(const std::uint8_t *bytes, std::size_t count,
                std::string &error) override {
    std::string why = "no host is connected";
    if (connection_.isOpen() &&
        connection_.writeAll(bytes, count, kWriteTimeoutMs, why))
      return true;
    error = url_ + ": " + why;
    return false;
  }

  // Waits for a connection when there is none, then for its bytes; the end
  // of a connection is no failure of the line, only a wait for the next.
  long read(std::uint8_t *buffer, std::size_t size, int timeoutMs,
            std::string &error) override {
    std::string why;
    if (!connection_.isOpen()) {
      const int accepted = listener_.accept(connection_, timeoutMs, why);
      if (accepted <= 0) {
        if (accepted < 0)
          error = url_ + ": " + why;
        return accepted;
      }
      notices_ << "ptzdome: " << connection_.peer() << " connected"
               << std::endl;
      return 0;
    }
    const long n = connection_.read(buffer, size, timeoutMs, why);
    if (n < 0) {
      notices_ << "ptzdome: " << connection_.peer() << " disconnected"
               << std::endl;
      connection_.close();
      return 0;
    }
    return n;
  }

  bool drain(std::string & /*error*/) override { return true; }
  void close() override {
    connection_.close();
    listener_.close();
  }
  bool isOpen() const override { return listener_.isOpen(); }
  const std::string &name() const override { return url_; }

private:
  std::string url_;
  std::ostream &notices_;
  platform::TcpListener listener_;
  platform::TcpStream connection_;
};

} // namespace

std::unique_ptr<platform::Line>
listenAt(std::string &url, std::ostream &notices, std::string &error) {
  platform::NetworkUrl address;
  if (!platform::parseNetworkUrl(url, address, error, true))
    return nullptr;
  if (address.scheme != platform::NetworkScheme::Tcp) {
    error = url + ": the dome listens for raw TCP only (tcp://HOST:PORT)";
    return nullptr;
  }
  auto line = std::make_unique<Listener>(notices);
  std::string why;
  if (!line->listen(address.host, address.port, why)) {
    error = url + ": " + why;
    return nullptr;
  }
  url = line->name();
  return line;
}

} // namespace ptzdome
