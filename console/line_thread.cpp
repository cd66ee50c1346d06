// The line's thread and its jobs.
#include "line_thread.h"

#include <utility>

namespace console {

LineThread::LineThread(std::unique_ptr<FrameSink> sink)
    : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
  thread_ = std::thread([shared = shared_] { run(shared); });
}

LineThread::~LineThread() {
  if (!thread_.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->ending = true;
  }
  shared_->wake.notify_all();
  thread_.detach();
}

void LineThread::run(const std::shared_ptr<Shared> &shared) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    shared->wake.wait(lock,
                      [&] { return shared->ending || !shared->jobs.empty(); });
    if (shared->jobs.empty())
      break;
    Job job = std::move(shared->jobs.front());
    shared->jobs.pop_front();
    lock.unlock();
    job(shared->sink); // no lock held: a blocked write holds nothing
    lock.lock();
  }
  lock.unlock();
  shared->sink.reset(); // a serial port drains as it closes
  shared->running = false;
}

void LineThread::post(Job job) {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
  }
  shared_->wake.notify_all();
}

void LineThread::abandon() {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->jobs.clear();
}

std::shared_ptr<const std::atomic<bool>> LineThread::running() const {
  // The flag lives as long as the thread's share of the state.
  return {shared_, &shared_->running};
}

} // namespace console
