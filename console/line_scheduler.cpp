// The line's queue: coalescing moves, superseding stops, the backlog limit
// and the pace.
#include "line_scheduler.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ptzconsole {
namespace {

void takeTickets(std::vector<Ticket> &to, std::vector<Ticket> &from) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

} // namespace

LineScheduler::LineScheduler(std::chrono::microseconds frameTime,
                             std::chrono::microseconds maxBacklog)
    : frameTime_(frameTime), maxBacklog_(maxBacklog) {}

std::chrono::microseconds LineScheduler::queuedTime() const {
  std::size_t frames = 0;
  for (const Request &r : queue_)
    frames += r.frames.size();
  return frameTime_ * static_cast<long>(frames);
}

// A move takes the place of its camera's waiting move when nothing for that
// camera was queued after it.
bool LineScheduler::replaceMove(Request &request) {
  auto last =
      std::find_if(queue_.rbegin(), queue_.rend(), [&](const Request &r) {
        return r.camera == request.camera;
      });
  if (last == queue_.rend() || last->kind != RequestKind::Move)
    return false;
  std::vector<Ticket> tickets = std::move(last->tickets);
  takeTickets(tickets, request.tickets);
  *last = std::move(request);
  last->tickets = std::move(tickets);
  return true;
}

LineScheduler::Submitted LineScheduler::queueStop(Request request) {
  Submitted result{true, {}};
  std::vector<Ticket> collapsed;
  std::deque<Request> kept;
  for (Request &r : queue_) {
    const bool ours = r.camera == request.camera;
    if (ours && r.kind == RequestKind::Stop)
      takeTickets(collapsed, r.tickets);
    else if (ours &&
             (r.kind == RequestKind::Move || r.kind == RequestKind::Drive))
      takeTickets(result.superseded, r.tickets);
    else
      kept.push_back(std::move(r));
  }
  queue_ = std::move(kept);
  takeTickets(collapsed, request.tickets);
  request.tickets = std::move(collapsed);
  // Behind its camera's own commands and every stop already queued, ahead
  // of the rest.
  auto at = std::find_if(queue_.rbegin(), queue_.rend(), [&](const Request &r) {
    return r.camera == request.camera || r.kind == RequestKind::Stop;
  });
  queue_.insert(at.base(), std::move(request));
  return result;
}

LineScheduler::Submitted LineScheduler::submit(Request request) {
  if (request.kind == RequestKind::Stop)
    return queueStop(std::move(request));
  if (request.kind == RequestKind::Move && replaceMove(request))
    return {true, {}};
  if (queuedTime() + frameTime_ * static_cast<long>(request.frames.size()) >
      maxBacklog_)
    return {false, {}};
  queue_.push_back(std::move(request));
  return {true, {}};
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

std::vector<Request> LineScheduler::clear() {
  std::vector<Request> dropped(std::make_move_iterator(queue_.begin()),
                               std::make_move_iterator(queue_.end()));
  queue_.clear();
  return dropped;
}

} // namespace ptzconsole
