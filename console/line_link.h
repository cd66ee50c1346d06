// The event loop's side of the line: takes what the console has due, hands
// it to the line's thread with a deadline, and reports back when it went
// out. Past the deadline the line counts as stalled: the thread is given
// up and the line lost. A lost line is reopened every second; once it is
// back, every camera gets the all-stop frame first. A network line lost
// while the server ends gets one new connection at once, for the stops. With
// the virtual dome the thread also reads the domes' states, after every write
// and ten times a second while one moves.
#ifndef PTZCONSOLE_LINE_LINK_H
#define PTZCONSOLE_LINE_LINK_H

#include "console.h"
#include "dome_picture.h"
#include "line_thread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace console {

class LineLink {
public:
  // Called on the event loop.
  struct Observer {
    std::function<void(const std::vector<DomeState> &)> pictures;
    std::function<void()> lineChanged; // lost, or back
  };

  LineLink(boost::asio::io_context &loop, Console &console,
           std::unique_ptr<FrameSink> sink, LineOpener reopen,
           Observer observer);
  ~LineLink();
  LineLink(const LineLink &) = delete;
  LineLink &operator=(const LineLink &) = delete;

  // The sink shows domes (the virtual dome): the page gets pictures.
  bool showsDomes() const { return domes_; }
  // Why the last attempt to reopen a lost line failed, if it did.
  const std::string &reopenError() const { return reopenError_; }
  // Why the new connection for the stops at the end failed, if it did.
  const std::string &lastChanceError() const { return lastChanceError_; }

  // Something may have become due: writes it when the line is free.
  void pump();
  // Calls done once nothing waits for the line and nothing is on its way
  // (or the line is lost, so nothing will go out).
  void whenIdle(std::function<void()> done);
  // Once the console has drained, drains the line (for a second at most)
  // and calls done; at once when the line is lost.
  void finish(std::function<void()> done);

private:
  // Where the line's thread reports to; cut off when the link goes, so
  // that a thread that was given up never reaches a loop that is gone.
  struct Mailbox {
    std::mutex mutex;
    boost::asio::io_context *loop = nullptr;
    void deliver(std::function<void()> report);
  };
  struct Written {
    std::string error; // empty: written
    std::vector<DomeState> pictures;
  };

  void write(Transmission request);
  void written(std::uint64_t generation, const Written &result);
  void stalled(std::uint64_t generation);
  void lost(const std::string &reason, const Transmission *inFlight);
  void reopenLater();
  void reopen();
  void reopened(std::uint64_t generation, bool ok, const std::string &error);
  void arm(std::chrono::steady_clock::duration after);
  void look();
  void showPictures(const std::vector<DomeState> &pictures);
  void checkFinished();
  void checkIdle();
  void drained(std::uint64_t generation);
  void letGo(bool dropQueued);

  boost::asio::io_context &loop_;
  Console &console_;
  LineOpener reopen_;
  Observer observer_;
  std::shared_ptr<Mailbox> mailbox_;
  std::unique_ptr<LineThread> thread_;
  // The thread before this one, while it may still hold the device.
  std::shared_ptr<const std::atomic<bool>> previous_;
  boost::asio::steady_timer wake_;
  boost::asio::steady_timer deadline_;
  boost::asio::steady_timer retry_;
  boost::asio::steady_timer pictures_;
  std::optional<Transmission> inFlight_;
  std::uint64_t generation_ = 0; // of the job the loop waits for
  enum class Waiting {
    Nothing,
    Write,
    Open,
    Drain
  } waiting_ = Waiting::Nothing;
  bool domes_ = false;
  bool network_ = false;    // a connection lost carries nothing more
  bool lastChance_ = false; // the new connection at the end was tried
  std::string lastChanceError_;
  bool domesMoving_ = false;
  bool cutShort_ = false; // a stop signal cut a write short once
  std::string reopenError_;
  std::function<void()> finished_;
  std::function<void()> idle_;
};

} // namespace console

#endif
