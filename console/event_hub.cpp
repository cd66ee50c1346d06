// The event streams: one queue per page, closed when it falls behind.
#include "event_hub.h"

#include <algorithm>
#include <utility>

namespace ptzconsole {

EventHub::EventHub(std::size_t maxQueued) : maxQueued_(maxQueued) {}

std::shared_ptr<EventHub::Subscriber>
EventHub::subscribe(std::vector<std::string> greeting) {
  auto subscriber = std::make_shared<Subscriber>();
  for (std::string &event : greeting)
    subscriber->queue.push_back(std::move(event));
  std::lock_guard<std::mutex> lock(mutex_);
  subscriber->closed = closed_;
  subscribers_.push_back(subscriber);
  return subscriber;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscriber> &subscriber) {
  std::lock_guard<std::mutex> lock(mutex_);
  subscribers_.erase(
      std::remove(subscribers_.begin(), subscribers_.end(), subscriber),
      subscribers_.end());
}

void EventHub::publish(const std::string &event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &subscriber : subscribers_) {
      if (subscriber->queue.size() >= maxQueued_)
        subscriber->closed = true;
      else
        subscriber->queue.push_back(event);
    }
  }
  changed_.notify_all();
}

EventHub::Wait EventHub::next(Subscriber &subscriber, std::string &event,
                              std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] {
    return subscriber.closed || !subscriber.queue.empty();
  });
  if (subscriber.closed)
    return Wait::Closed;
  if (subscriber.queue.empty())
    return Wait::Idle;
  event = std::move(subscriber.queue.front());
  subscriber.queue.pop_front();
  return Wait::Event;
}

void EventHub::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (const auto &subscriber : subscribers_)
      subscriber->closed = true;
  }
  changed_.notify_all();
}

} // namespace ptzconsole
