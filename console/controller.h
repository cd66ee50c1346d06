// The console on the server's event loop: requests in from the API and the
// control sockets, answers out once the line has written their frames (or
// why it never will), and every frame, picture, latched state and change
// of the line to the event hub and the log.
#ifndef PTZCONSOLE_CONTROLLER_H
#define PTZCONSOLE_CONTROLLER_H

#include "api_commands.h"
#include "console.h"
#include "event_hub.h"
#include "line_link.h"
#include "log.h"
#include "metrics.h"
#include "request_log.h"
#include "server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <iosfwd>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace console {

using Answerer = std::function<void(const Answer &)>;

class Controller final : public Listener {
public:
  Controller(boost::asio::io_context &loop, const ServeOptions &options,
             const DriverApi &api, std::vector<LineAccess> lines, EventHub &hub,
             std::ostream &out, common::Log &log);

  // Answered once: at once, or when the line has taken the frames.
  void submit(const Request &request, Answerer answer);
  // A new owner for a control socket, and its end.
  Owner newOwner() { return ++lastOwner_; }
  void release(Owner owner);

  nlohmann::json session() const;
  // GET /api/presets: the camera's stored presets with their names.
  nlohmann::json presets(int camera) const;
  bool hasCamera(int camera) const {
    const std::vector<int> &all = console_.addresses();
    return std::find(all.begin(), all.end(), camera) != all.end();
  }
  // What a new event stream begins with, as JSON texts.
  std::vector<std::string> greeting() const;
  const char *capabilities() const { return console_.capabilities(); }

  // A request for the extension beside the console, answered once: when
  // the frames it queued are written, or the line lost them.
  void extension(const HttpRequest &request,
                 std::function<void(HttpResponse)> respond);
  // The server listens: the extension is told where, and its clock starts.
  void started(const std::string &host, int port) const;

  // Every camera's all-stop frame, the console still taking requests (before
  // the program is suspended); done once the line has taken them, or is
  // lost.
  void stopAll(const char *source, std::function<void()> done);
  // Stops every camera, drains the line, then calls done.
  void shutdown(std::function<void()> done);
  // The line was lost and is not back: the all-stop did not go out.
  bool lineLost() const { return console_.lineFailed(); }
  // Why the line was lost, and why the new connection at the end failed.
  std::string lineError() const;
  common::Log &log() { return log_; }
  Metrics &metrics() { return metrics_; }
  // GET /metrics, with the connections open now.
  std::string metricsText(std::size_t connections) const;

  // Listener: on the event loop.
  void frameSent(const Transmission &request, const Frame &frame,
                 const std::string &meaning) override;
  void answered(Ticket ticket, const Answer &answer) override;
  void latched(int camera, const std::string &button, bool on) override;
  void written(const Transmission &sent) override;

private:
  void admit(const Request &request, Answerer answer);
  // A requester waiting for the frames its request queued: the tickets
  // after `first`, up to `last` (one for a page's command, any number for
  // an extension's request). It is answered once they all are, with how
  // the worst of them ended: a lost line before a later stop's superseding,
  // before written.
  struct Waiting {
    Ticket first = 0;
    Ticket last = 0;
    Ticket answered = 0;
    Answer worst;
    std::function<void(const Answer &)> answer;
  };
  using WaitingMap = std::map<Ticket, Waiting>; // by the last ticket
  void wait(Waiting waiting);
  void answerIfDone(WaitingMap::iterator it);
  nlohmann::json lineJson() const;
  void pictures(const std::vector<DomeState> &states);
  void lineChanged();

  const ServeOptions &options_;
  EventHub &hub_;
  std::ostream &out_; // every frame, at the debug level
  common::Log &log_;
  Console console_;
  LineLink link_;
  WaitingMap waiting_;
  std::map<int, std::string> lastPicture_; // by camera, as JSON
  Owner lastOwner_ = 0;
  Metrics metrics_;
  RequestLog requests_; // what was sent, held moves as two lines
};

} // namespace console

#endif
