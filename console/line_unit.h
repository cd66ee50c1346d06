// One line inside the controller: its console (cameras, pacing, watchdog,
// latches), its link (its own thread, deadlines, loss and reopening), the
// requesters waiting for its tickets and its request log. Inside it a
// camera is its configured address; what it reports out names cameras by
// their ids across the lines (common/camera_id.h).
#ifndef PTZCONSOLE_LINE_UNIT_H
#define PTZCONSOLE_LINE_UNIT_H

#include "camera_id.h"
#include "console.h"
#include "line_link.h"
#include "request_log.h"
#include "serve_options.h"
#include "server.h"

#include <boost/asio/io_context.hpp>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace console {

// Keeps the worse of two ends of a request in `worst`: a lost line before
// a later stop's superseding, before written.
void keepWorst(Answer &worst, const Answer &answer);

class LineUnit final : public Listener {
public:
  // What it reports, on the event loop, cameras by id.
  struct Reports {
    std::function<void(const LineUnit &, const Transmission &, const Frame &,
                       const std::string &meaning)>
        frame;
    std::function<void(int camera, const std::string &button, bool on)> latched;
    std::function<void(const std::vector<DomeState> &)> pictures;
    std::function<void(const LineUnit &)> changed; // lost, or back
  };

  // `named`: the log and the messages name the line (there are several).
  LineUnit(boost::asio::io_context &loop, const DriverApi &api, int index,
           const ServedLine &served, bool named, LineAccess access,
           common::Log &log, Reports reports);
  LineUnit(const LineUnit &) = delete;
  LineUnit &operator=(const LineUnit &) = delete;

  const std::string &name() const { return name_; }
  int id(int address) const { return common::cameraId(index_, address); }
  bool hasAddress(int address) const;
  std::vector<int> ids() const;
  Console &console() { return console_; }
  const Console &console() const { return console_; }
  LineLink &link() { return link_; }
  const LineLink &link() const { return link_; }

  // The request for one of its cameras (by address), answered once: at
  // once, or when the line has taken the frames.
  void admit(const Request &request, Answerer answer);
  // An extension's request: what it queues between these two calls (on
  // this line) is answered together, once, with the worst end.
  void openWindow();
  void closeWindow(Answerer answer);

  // {"name", "cameras", "addresses", "state": "ok"|"lost", "reason",
  // "message", "reopen"}; what the event stream says of it carries "type"
  // and "line".
  nlohmann::json state() const;
  nlohmann::json event() const;
  // "line lost: R" (named: "line lost: NAME: R"), with why the new
  // connection at the end failed, if it did.
  std::string lostMessage(bool lastChance) const;

  // Listener: on the event loop.
  void frameSent(const Transmission &request, const Frame &frame,
                 const std::string &meaning) override;
  void answered(Ticket ticket, const Answer &answer) override;
  void latched(int camera, const std::string &button, bool on) override;
  void written(const Transmission &sent) override;

private:
  // A requester waiting for the frames its request queued: the tickets
  // after `first`, up to `last` (one for a page's command, any number for
  // an extension's request), answered once they all are, with the worst.
  struct Waiting {
    Ticket first = 0;
    Ticket last = 0;
    Ticket answered = 0;
    Answer worst;
    Answerer answer;
  };
  using WaitingMap = std::map<Ticket, Waiting>; // by the last ticket
  void wait(Waiting waiting);
  void answerIfDone(WaitingMap::iterator it);
  void pictures(const std::vector<DomeState> &states) const;

  int index_;
  std::string name_;
  std::string label_; // "NAME: " where the lines are named, else ""
  Reports reports_;
  Console console_;
  LineLink link_;
  WaitingMap waiting_;
  RequestLog requests_;
};

} // namespace console

#endif
