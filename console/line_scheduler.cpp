// The line's queue: coalescing moves, the backlog limit and the pace.
#include "line_scheduler.h"

#include <algorithm>
#include <utility>

namespace ptzconsole {

LineScheduler::LineScheduler(std::chrono::microseconds frameTime,
                             std::chrono::microseconds maxBacklog)
    : frameTime_(frameTime), maxBacklog_(maxBacklog) {}

std::chrono::microseconds LineScheduler::queuedTime() const {
  std::size_t frames = 0;
  for (const Request &r : queue_)
    frames += r.frames.size();
  return frameTime_ * static_cast<long>(frames);
}

bool LineScheduler::submit(Request request) {
  if (request.kind == RequestKind::Move) {
    auto last =
        std::find_if(queue_.rbegin(), queue_.rend(), [&](const Request &r) {
          return r.camera == request.camera;
        });
    if (last != queue_.rend() && last->kind == RequestKind::Move) {
      *last = std::move(request);
      return true;
    }
  }
  if (request.kind != RequestKind::Stop &&
      queuedTime() + frameTime_ * static_cast<long>(request.frames.size()) >
          maxBacklog_)
    return false;
  queue_.push_back(std::move(request));
  return true;
}

std::optional<Request> LineScheduler::next(Clock::time_point now) {
  if (queue_.empty() || (lineFreeAt_ && *lineFreeAt_ > now))
    return std::nullopt;
  Request request = std::move(queue_.front());
  queue_.pop_front();
  // An idle line starts the frames now, not at the end of the last ones.
  Clock::time_point start = lineFreeAt_ ? std::max(*lineFreeAt_, now) : now;
  lineFreeAt_ = start + frameTime_ * static_cast<long>(request.frames.size());
  return request;
}

std::optional<Clock::time_point> LineScheduler::nextDue() const {
  if (queue_.empty())
    return std::nullopt;
  if (!lineFreeAt_)
    return Clock::time_point::min();
  return *lineFreeAt_;
}

} // namespace ptzconsole
