// What one client (an event stream, a control socket) has yet to be sent,
// written one text at a time, and bounded: a client that falls further
// behind than limits::kMaxBacklog is dropped rather than let grow.
#ifndef PTZCONSOLE_OUTBOX_H
#define PTZCONSOLE_OUTBOX_H

#include "event_hub.h"
#include "http_limits.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace console {

class Outbox {
public:
  enum class Pushed {
    Start,   // the outbox was idle: write front() now
    Queued,  // a write is under way; this one follows
    Overflow // too far behind: close the client
  };
  Pushed push(std::shared_ptr<const std::string> text) {
    bytes_ += text->size();
    if (bytes_ > limits::kMaxBacklog)
      return Pushed::Overflow;
    texts_.push_back(std::move(text));
    return texts_.size() == 1 ? Pushed::Start : Pushed::Queued;
  }
  const std::string &front() const { return *texts_.front(); }
  // The front was written; true when another waits to be.
  bool pop() {
    bytes_ -= texts_.front()->size();
    texts_.pop_front();
    return !texts_.empty();
  }
  bool empty() const { return texts_.empty(); }

private:
  std::deque<std::shared_ptr<const std::string>> texts_;
  std::size_t bytes_ = 0;
};

// A client fed through an outbox: it writes the front, the outbox says
// what follows.
class OutboxClient : public EventHub::Subscriber {
public:
  virtual void close() = 0;

protected:
  void send(std::shared_ptr<const std::string> text) {
    if (finished())
      return;
    switch (out_.push(std::move(text))) {
    case Outbox::Pushed::Start:
      return writeFront();
    case Outbox::Pushed::Queued:
      return;
    case Outbox::Pushed::Overflow:
      return close();
    }
  }
  // The write of the front ended.
  void wrote(bool ok) {
    if (!ok || finished())
      return close();
    if (out_.pop())
      writeFront();
    else
      drained();
  }
  virtual bool finished() const = 0;
  virtual void writeFront() = 0; // out_.front(), then wrote()
  virtual void drained() {}

  Outbox out_;
};

} // namespace console

#endif
