// The event streams and control sockets that are open, fed in turn.
#include "event_hub.h"

#include <algorithm>
#include <utility>

namespace console {

void EventHub::subscribe(const std::shared_ptr<Subscriber> &subscriber) {
  subscribers_.push_back(subscriber);
}

void EventHub::publish(std::string json) {
  const auto event = std::make_shared<const Event>(std::move(json));
  subscribers_.erase(std::remove_if(subscribers_.begin(), subscribers_.end(),
                                    [](const auto &s) { return s.expired(); }),
                     subscribers_.end());
  // A subscriber may leave while it is fed; the copy keeps the walk valid.
  const std::vector<std::weak_ptr<Subscriber>> now = subscribers_;
  for (const std::weak_ptr<Subscriber> &weak : now)
    if (const std::shared_ptr<Subscriber> subscriber = weak.lock())
      subscriber->deliver(event);
}

} // namespace console
