// A device server played by the test, for what a real one will not do
// (stay silent, refuse, answer otherwise): it takes one connection and
// answers each request of its script, once, when the request has come in.
#ifndef PSP_TESTS_NETWORK_SCRIPTED_SERVER_H
#define PSP_TESTS_NETWORK_SCRIPTED_SERVER_H

#include "hex_bytes.h"
#include "socket.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ScriptStep {
  const char *request; // hex, as the client sends it
  const char *answer;  // hex
};

class ScriptedServer {
public:
  explicit ScriptedServer(std::vector<ScriptStep> script)
      : script_(std::move(script)) {
    std::string error;
    if (listener_.listen("127.0.0.1", 0, error))
      thread_ = std::thread([this] { serve(); });
  }
  ScriptedServer(const ScriptedServer &) = delete;
  ScriptedServer &operator=(const ScriptedServer &) = delete;
  ~ScriptedServer() { finish(); }

  int port() const { return listener_.port(); }

  // Everything the client sent, in hex, once it has closed the connection
  // (or five seconds passed).
  std::string received() {
    finish();
    return hexText(received_);
  }

private:
  void finish() {
    if (thread_.joinable())
      thread_.join();
  }

  void serve() {
    platform::TcpStream stream;
    std::string error;
    if (listener_.accept(stream, 5000, error) != 1)
      return;
    std::vector<bool> done(script_.size(), false);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      std::uint8_t buffer[256];
      const long n = stream.read(buffer, sizeof buffer, 50, error);
      if (n < 0)
        return; // the client closed
      received_.insert(received_.end(), buffer, buffer + n);
      for (std::size_t i = 0; i < script_.size(); ++i)
        if (!done[i] && contains(hexBytes(script_[i].request))) {
          done[i] = true;
          const std::vector<std::uint8_t> answer = hexBytes(script_[i].answer);
          stream.writeAll(answer.data(), answer.size(), 1000, error);
        }
    }
  }

  bool contains(const std::vector<std::uint8_t> &request) const {
    return std::search(received_.begin(), received_.end(), request.begin(),
                       request.end()) != received_.end();
  }

  std::vector<ScriptStep> script_;
  platform::TcpListener listener_;
  std::vector<std::uint8_t> received_;
  std::thread thread_;
};

#endif
