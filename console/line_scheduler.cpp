// The line's queue: coalescing moves, superseding and urgent stops, the
// backlog limit and the pace.
#include "line_scheduler.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace console {
namespace {

void takeTickets(std::vector<Ticket> &to, std::vector<Ticket> &from) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

bool holds(const std::deque<int> &cameras, int camera) {
  return std::find(cameras.begin(), cameras.end(), camera) != cameras.end();
}

void drop(std::deque<int> &cameras, int camera) {
  cameras.erase(std::remove(cameras.begin(), cameras.end(), camera),
                cameras.end());
}

} // namespace

LineScheduler::LineScheduler(std::chrono::microseconds frameTime,
                             std::chrono::microseconds maxBacklog)
    : frameTime_(frameTime), maxBacklog_(maxBacklog) {}

// A move takes the place of its camera's waiting move when nothing was
// queued for that camera after it.
bool LineScheduler::replaceMove(Queue &queue, Transmission &request) {
  if (queue.empty() || queue.back().kind != TransmissionKind::Move)
    return false;
  Transmission &last = queue.back();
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
                                                  Transmission request) {
  Submitted result{true, {}};
  const int camera = request.camera;
  std::vector<Ticket> collapsed;
  Queue kept;
  for (Transmission &r : queue) {
    if (r.kind == TransmissionKind::Stop)
      takeTickets(collapsed, r.tickets);
    else if (r.kind == TransmissionKind::Move ||
             r.kind == TransmissionKind::Drive)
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
  if (owed_.count(camera) == 0 && !holds(urgent_, camera))
    urgent_.push_back(camera);
  return result;
}

void LineScheduler::append(Queue &queue, Transmission request) {
  if (queue.empty() && !holds(turns_, request.camera))
    turns_.push_back(request.camera);
  frames_ += request.frames.size();
  queue.push_back(std::move(request));
}

LineScheduler::Submitted LineScheduler::submit(Transmission request,
                                               Clock::time_point now) {
  // A line with nothing waiting is free from now on: its next frame cannot
  // start before it is asked for.
  if (turns_.empty() && (!lineFreeAt_ || *lineFreeAt_ < now))
    lineFreeAt_ = now;
  Queue &queue = queues_[request.camera];
  if (request.kind == TransmissionKind::Stop)
    return queueStop(queue, std::move(request));
  if (request.kind == TransmissionKind::Move && replaceMove(queue, request))
    return {true, {}};
  if (frameTime_ * static_cast<long>(frames_ + request.frames.size()) >
      maxBacklog_)
    return {false, {}};
  append(queue, std::move(request));
  return {true, {}};
}

// An urgent camera whose stop is at the front of its queue, then one with
// its own commands still before the stop, then the turns.
int LineScheduler::nextCamera() const {
  for (int camera : urgent_)
    if (queues_.at(camera).front().kind == TransmissionKind::Stop)
      return camera;
  return urgent_.empty() ? turns_.front() : urgent_.front();
}

// The camera that had the line goes to the back of the turns. An urgent
// stop that passed others owes them their turns; a turn in order pays.
void LineScheduler::served(int camera, bool wasStop) {
  const bool urgent = holds(urgent_, camera);
  drop(turns_, camera);
  if (!queues_[camera].empty())
    turns_.push_back(camera);
  if (urgent && wasStop) {
    drop(urgent_, camera);
    const std::size_t passed =
        turns_.size() - (queues_[camera].empty() ? 0 : 1);
    if (passed > 0)
      owed_[camera] = passed;
  } else if (!urgent) {
    owed_.erase(camera);
    for (auto it = owed_.begin(); it != owed_.end();)
      it = --it->second == 0 ? owed_.erase(it) : std::next(it);
  }
  if (turns_.empty())
    owed_.clear();
}

std::optional<Transmission> LineScheduler::next(Clock::time_point now) {
  if (turns_.empty() || (lineFreeAt_ && *lineFreeAt_ > now))
    return std::nullopt;
  const int camera = nextCamera();
  Queue &queue = queues_[camera];
  Transmission request = std::move(queue.front());
  queue.pop_front();
  frames_ -= request.frames.size();
  served(camera, request.kind == TransmissionKind::Stop);
  // The frames start when the line came free, however late the caller
  // woke; a line that was left idle for a frame's time or more (the
  // program held up) starts them now.
  Clock::time_point start = now;
  if (lineFreeAt_ && now - *lineFreeAt_ < frameTime_)
    start = *lineFreeAt_;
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

std::vector<Transmission> LineScheduler::clear() {
  std::vector<Transmission> dropped;
  for (auto &[camera, queue] : queues_)
    for (Transmission &request : queue)
      dropped.push_back(std::move(request));
  queues_.clear();
  turns_.clear();
  urgent_.clear();
  owed_.clear();
  frames_ = 0;
  return dropped;
}

} // namespace console
