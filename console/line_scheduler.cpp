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

// A move takes the place of its camera's waiting move when nothing was
// queued for that camera after it.
bool LineScheduler::replaceMove(Queue &queue, Request &request) {
  if (queue.empty() || queue.back().kind != RequestKind::Move)
    return false;
  Request &last = queue.back();
  std::vector<Ticket> tickets = std::move(last.tickets);
  takeTickets(tickets, request.tickets);
  frames_ = frames_ - last.frames.size() + request.frames.size();
  last = std::move(request);
  last.tickets = std::move(tickets);
  return true;
}

// Behind its camera's own commands; the moves, drives and stops it makes
// pointless leave.
LineScheduler::Submitted LineScheduler::queueStop(Queue &queue,
                                                  Request request) {
  Submitted result{true, {}};
  std::vector<Ticket> collapsed;
  Queue kept;
  for (Request &r : queue) {
    if (r.kind == RequestKind::Stop)
      takeTickets(collapsed, r.tickets);
    else if (r.kind == RequestKind::Move || r.kind == RequestKind::Drive)
      takeTickets(result.superseded, r.tickets);
    else {
      kept.push_back(std::move(r));
      continue;
    }
    frames_ -= r.frames.size();
  }
  queue = std::move(kept);
  takeTickets(collapsed, request.tickets);
  request.tickets = std::move(collapsed);
  append(queue, std::move(request));
  return result;
}

void LineScheduler::append(Queue &queue, Request request) {
  if (queue.empty() &&
      std::find(turns_.begin(), turns_.end(), request.camera) == turns_.end())
    turns_.push_back(request.camera);
  frames_ += request.frames.size();
  queue.push_back(std::move(request));
}

LineScheduler::Submitted LineScheduler::submit(Request request) {
  Queue &queue = queues_[request.camera];
  if (request.kind == RequestKind::Stop)
    return queueStop(queue, std::move(request));
  if (request.kind == RequestKind::Move && replaceMove(queue, request))
    return {true, {}};
  if (frameTime_ * static_cast<long>(frames_ + request.frames.size()) >
      maxBacklog_)
    return {false, {}};
  append(queue, std::move(request));
  return {true, {}};
}

std::optional<Request> LineScheduler::next(Clock::time_point now) {
  if (turns_.empty() || (lineFreeAt_ && *lineFreeAt_ > now))
    return std::nullopt;
  const int camera = turns_.front();
  turns_.pop_front();
  Queue &queue = queues_[camera];
  Request request = std::move(queue.front());
  queue.pop_front();
  frames_ -= request.frames.size();
  if (!queue.empty())
    turns_.push_back(camera);
  // An idle line starts the frames now, not at the end of the last ones.
  Clock::time_point start = lineFreeAt_ ? std::max(*lineFreeAt_, now) : now;
  lineFreeAt_ = start + frameTime_ * static_cast<long>(request.frames.size());
  return request;
}

std::optional<Clock::time_point> LineScheduler::nextDue() const {
  if (turns_.empty())
    return std::nullopt;
  if (!lineFreeAt_)
    return Clock::time_point::min();
  return *lineFreeAt_;
}

std::vector<Request> LineScheduler::clear() {
  std::vector<Request> dropped;
  for (auto &[camera, queue] : queues_)
    for (Request &request : queue)
      dropped.push_back(std::move(request));
  queues_.clear();
  turns_.clear();
  frames_ = 0;
  return dropped;
}

} // namespace ptzconsole
