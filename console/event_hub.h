// Fans the console's events out to every open event stream. Each stream
// has its own queue; one that falls too far behind is closed rather than
// let grow without bound.
#ifndef PTZCONSOLE_EVENT_HUB_H
#define PTZCONSOLE_EVENT_HUB_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ptzconsole {

class EventHub {
public:
  struct Subscriber {
    std::deque<std::string> queue;
    bool closed = false;
  };

  explicit EventHub(std::size_t maxQueued = 1000);

  // A new stream, which receives `greeting` first.
  std::shared_ptr<Subscriber> subscribe(std::vector<std::string> greeting);
  void unsubscribe(const std::shared_ptr<Subscriber> &subscriber);
  void publish(const std::string &event);

  enum class Wait { Event, Idle, Closed };
  // The next event for the stream, waiting at most `timeout` for one.
  Wait next(Subscriber &subscriber, std::string &event,
            std::chrono::milliseconds timeout);

  // Ends every stream, now and later.
  void close();

private:
  std::size_t maxQueued_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Subscriber>> subscribers_;
  bool closed_ = false;
};

} // namespace ptzconsole

#endif
