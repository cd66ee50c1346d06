// Fans the console's events out to every open event stream and control
// socket. It lives on the server's event loop alone, so it takes no lock;
// each subscriber queues what it has not yet written and closes itself
// when it falls too far behind.
#ifndef PTZCONSOLE_EVENT_HUB_H
#define PTZCONSOLE_EVENT_HUB_H

#include <memory>
#include <string>
#include <vector>

namespace console {

// One event, as JSON and as an event-stream message, made once for all.
struct Event {
  explicit Event(std::string text)
      : json(std::move(text)), stream("data: " + json + "\n\n") {}
  std::string json;
  std::string stream;
};

class EventHub {
public:
  class Subscriber {
  public:
    virtual ~Subscriber() = default;
    virtual void deliver(const std::shared_ptr<const Event> &event) = 0;
  };

  // A subscriber stays until it is gone.
  void subscribe(const std::shared_ptr<Subscriber> &subscriber);
  void publish(std::string json);

private:
  std::vector<std::weak_ptr<Subscriber>> subscribers_;
};

} // namespace console

#endif
