// The request log's lines.
#include "request_log.h"

#include "frame_vocabulary.h"

#include <cstdio>

namespace console {
namespace {

// The separator goes in once out holds text, so two frames read "a; b" with none at either end.
std::string meaningOf(const Transmission &request) {
  std::string out;
  for (const Frame &frame : request.frames)
    out.append(out.empty() ? "" : "; ").append(hostcore::meaningOf(frame));
  return out;
}

std::string seconds(Clock::duration took) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s",
                std::chrono::duration<double>(took).count());
  return text;
}

} // namespace

std::string RequestLog::on(int camera, const std::string &who) const {
  return "camera " + std::to_string(camera) + where_ + ": " + who + ": ";
}

// At most one move per camera is held: a Move or Drive opens it, the same asker's next one only
// counts as a renewal and logs nothing, and any other request with frames closes it. A pan by one
// asker, renewed twice and then cut by another asker's pan, gives three lines: its start, its end
// and the other's start.
void RequestLog::written(const Transmission &request, const std::string &who,
                         Clock::time_point now) {
  if (request.frames.empty())
    return;
  const std::string meaning = meaningOf(request);
  const bool moving = request.kind == TransmissionKind::Move ||
                      request.kind == TransmissionKind::Drive;
  const auto it = held_.find(request.camera);
  if (it != held_.end()) {
    Held &held = it->second;
    if (moving && held.who == who) {
      ++held.renewals;
      held.last = meaning;
      return;
    }
    // Logged before the erase, because held refers to the map's own entry.
    end(request.camera, held, meaning + " (" + who + ")", now);
    held_.erase(it);
    if (!moving)
      return; // the end's line says what ended it
  }
  if (moving) {
    held_[request.camera] = Held{who, meaning, meaning, now, 0};
    log_.info(on(request.camera, who) + meaning + ", held");
    return;
  }
  log_.info(on(request.camera, who) + meaning);
}

void RequestLog::end(int camera, const Held &held, const std::string &by,
                     Clock::time_point now) {
  // The opening request is no renewal: a move sent three times in all ends with "2 renewals".
  std::string line = on(camera, held.who) + held.first + " ended after " +
                     seconds(now - held.since) + ", " +
                     std::to_string(held.renewals) +
                     (held.renewals == 1 ? " renewal" : " renewals");
  if (held.last != held.first)
    line += " (the last " + held.last + ")";
  log_.info(line + ", by " + by);
}

} // namespace console
