// Two lines in memory for the controller's tests: north with cameras 1
// and 2 (ids 1, 2), south with cameras 1 and 3 (ids 2001, 2003), each a
// bus that records its frames, and a lost line that reopens onto its bus
// "again".
#ifndef PTZCONSOLE_TEST_TWO_LINES_H
#define PTZCONSOLE_TEST_TWO_LINES_H

#include "controller.h"
#include "event_hub.h"

#include "recording_bus.h"

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace console::twolines {

using common::Status;
using hostapi::DriverApi;
using nlohmann::json;
using std::chrono::milliseconds;
using testsupport::RecordingBus;

DriverApi linkedDriver();

// The all-stop frame at configured addresses 1, 2 and 3.
inline const char *const kStop1 = "A0 00 00 00 00 00 AF 0F";
inline const char *const kStop2 = "A0 01 00 00 00 00 AF 0E";
inline const char *const kStop3 = "A0 02 00 00 00 00 AF 0D";

Request ask(std::optional<int> camera, common::Intent intent);

class Collected final : public EventHub::Subscriber {
public:
  void deliver(const std::shared_ptr<const Event> &event) override;
  std::vector<json> events;
};

struct TwoLines {
  explicit TwoLines(milliseconds northFrame = milliseconds(2),
                    milliseconds southFrame = milliseconds(2));
  ~TwoLines();
  TwoLines(const TwoLines &) = delete;
  TwoLines &operator=(const TwoLines &) = delete;

  // Runs the loop until `done`, for a few seconds at most.
  bool runUntil(const std::function<bool()> &done);
  // Submits; the answer's slot, filled once it is answered.
  std::optional<Answer> *submit(const Request &request);
  // Submits and runs the loop until it is answered.
  Status answer(const Request &request);
  std::vector<json> eventsOf(const std::string &type) const;

  std::shared_ptr<RecordingBus> north = std::make_shared<RecordingBus>();
  std::shared_ptr<RecordingBus> south = std::make_shared<RecordingBus>();
  std::shared_ptr<RecordingBus> northAgain = std::make_shared<RecordingBus>();
  std::shared_ptr<RecordingBus> southAgain = std::make_shared<RecordingBus>();
  boost::asio::io_context loop;
  ServeOptions options;
  EventHub hub;
  std::shared_ptr<Collected> events = std::make_shared<Collected>();
  std::ostringstream out;
  std::ostringstream logged;
  common::Log log{logged, common::LogLevel::Info, common::LogStyle::Journal};
  std::deque<std::optional<Answer>> answers;
  std::optional<Controller> controller;
};

} // namespace console::twolines

#endif
