// The one thread that touches the line: it holds the sink and runs jobs on
// it in order (open it, write frames, look at the virtual domes, drain it),
// and closes it at the end. A write or a close that blocks (a far end that
// stopped reading) blocks this thread alone and holds nothing the event
// loop needs: the loop, which set the write's deadline, never waits for
// the thread, and can give it up and carry on without it.
#ifndef PTZCONSOLE_LINE_THREAD_H
#define PTZCONSOLE_LINE_THREAD_H

#include "frame_sink.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace console {

using hostcore::FrameSink;

// Opens the line (again, after it failed): null with the error when it
// does not open.
using LineOpener =
    std::function<std::unique_ptr<FrameSink>(std::string &error)>;

class LineThread {
public:
  // A job may replace the sink (opening the line) or use it (null: none
  // open yet).
  using Job = std::function<void(std::unique_ptr<FrameSink> &sink)>;

  explicit LineThread(std::unique_ptr<FrameSink> sink = nullptr);
  // The thread runs what is queued, closes the sink and ends by itself.
  ~LineThread();
  LineThread(const LineThread &) = delete;
  LineThread &operator=(const LineThread &) = delete;

  void post(Job job);

  // Gives the thread up: nothing more that is queued runs, and the thread
  // closes the sink and ends by itself once the job it is in returns (if
  // ever).
  void abandon();
  // True until the thread has closed its sink and ended, for as long as
  // anyone holds it.
  std::shared_ptr<const std::atomic<bool>> running() const;

private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool ending = false;
    std::unique_ptr<FrameSink> sink;
    std::atomic<bool> running{true};
  };
  static void run(const std::shared_ptr<Shared> &shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

} // namespace console

#endif
