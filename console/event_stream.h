// An event stream (text/event-stream) on a connection taken over from its
// request: the greeting, then every event of the hub, each written whole
// within the write deadline, and a comment line when there is nothing to
// say, so that a page that went away is found out. A client that falls too
// far behind, or that closes its side, ends the stream.
#ifndef PTZCONSOLE_EVENT_STREAM_H
#define PTZCONSOLE_EVENT_STREAM_H

#include "outbox.h"
#include "server_parts.h"
#include "transport.h"

#include <boost/asio/steady_timer.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace console {

class EventStream : public std::enable_shared_from_this<EventStream>,
                    public OutboxClient {
public:
  // headOnly: a HEAD request, answered with the head alone.
  EventStream(Transport stream, ServerParts &parts, ConnectionTable::Id id,
              bool headOnly);
  ~EventStream() override;
  EventStream(const EventStream &) = delete;
  EventStream &operator=(const EventStream &) = delete;

  void start(const std::vector<std::string> &greeting);
  void deliver(const std::shared_ptr<const Event> &event) override;
  void close() override;

private:
  bool finished() const override { return closed_; }
  void writeFront() override;
  void drained() override;
  void watchClient();
  void idle();

  Transport stream_;
  ServerParts &parts_;
  ConnectionTable::Id id_;
  bool headOnly_;
  bool closed_ = false;
  boost::asio::steady_timer idle_;
  std::array<char, 256> dropped_{};
};

} // namespace console

#endif
