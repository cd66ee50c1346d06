// What was sent, as the log says it: one line a request, with the camera,
// who asked and what its frames mean; but a held move, renewed every
// 200 ms for as long as it is held, is one line when it starts and one
// when it ends, with how long it ran and how often it was renewed.
#ifndef PTZCONSOLE_REQUEST_LOG_H
#define PTZCONSOLE_REQUEST_LOG_H

#include "line_scheduler.h"
#include "log.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace console {

class RequestLog {
public:
  // `where` follows the camera's number where it needs saying: " on south".
  explicit RequestLog(common::Log &log, std::string where = {})
      : log_(log), where_(std::move(where)) {}

  // A request's frames were written at `now`; `who` asked for them ("page
  // from 192.0.2.7", "watchdog").
  void written(const Transmission &request, const std::string &who,
               Clock::time_point now);

private:
  struct Held {
    std::string who;
    std::string first; // what it began with: "pan right 47"
    std::string last;  // what its latest renewal asked
    Clock::time_point since;
    std::uint64_t renewals = 0;
  };
  void end(int camera, const Held &held, const std::string &by,
           Clock::time_point now);
  std::string on(int camera, const std::string &who) const;

  common::Log &log_;
  std::string where_;
  std::map<int, Held> held_; // by camera
};

} // namespace console

#endif
