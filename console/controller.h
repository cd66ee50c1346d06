// The console on the server's event loop: one unit per line (its console,
// its link and its waiting requesters), requests in from the API, the
// control sockets and the extension routed by camera id to their line,
// answers out once that line has written their frames (or why it never
// will), and every frame, picture, latched state and change of a line to
// the event hub, the log and the metrics, cameras named by their ids.
#ifndef PTZCONSOLE_CONTROLLER_H
#define PTZCONSOLE_CONTROLLER_H

#include "extension.h"
#include "line_scheduler.h"
#include "log.h"
#include "metrics.h"
#include "owner.h"
#include "server.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace console {

class EventHub;
class LineUnit;
struct DomeState;

class Controller final : public ConsoleLines {
public:
  // One unit per options.lines entry, with the access in the same place.
  Controller(boost::asio::io_context &loop, const ServeOptions &options,
             const hostapi::DriverApi &api, std::vector<LineAccess> lines,
             EventHub &hub, std::ostream &out, common::Log &log);
  ~Controller() override;
  Controller(const Controller &) = delete;
  Controller &operator=(const Controller &) = delete;

  // Answered once: at once, or when the camera's line has taken the frames.
  void submit(const Request &request, Answerer answer);
  // A new owner for a control socket, and its end on every line.
  Owner newOwner() { return ++lastOwner_; }
  void release(Owner owner);

  nlohmann::json session() const;
  // GET /api/presets: the camera's stored presets with their names.
  nlohmann::json presets(int camera) const;
  bool hasCamera(int camera) const;
  // The camera a request that names none is for.
  int firstCamera() const;
  // What a new event stream begins with, as JSON texts.
  std::vector<std::string> greeting() const;
  const char *capabilities() const;

  // A request for the extension beside the console, answered once: when
  // the frames it queued (on any line) are written, or a line lost them.
  void extension(const HttpRequest &request,
                 std::function<void(HttpResponse)> respond);
  // The server listens: the extension is told where, and its clock starts.
  void started(const std::string &host, int port) const;

  // Every camera's all-stop frame on every line, the console still taking
  // requests (before the program is suspended); done once every line has
  // taken them, or is lost.
  void stopAll(const char *source, std::function<void()> done);
  // Stops every camera, drains every line, then calls done.
  void shutdown(std::function<void()> done);
  // "line lost: ..." for each line lost and not back (its all-stop did not
  // go out), with why the new connection at the end failed; none while
  // every line is up.
  std::vector<std::string> lostLines() const;
  common::Log &log() { return log_; }
  Metrics &metrics() { return metrics_; }
  // GET /metrics, with the connections open now.
  std::string metricsText(std::size_t connections) const;

  // ConsoleLines: for the extension, on the event loop.
  Answer submit(const Request &request, Clock::time_point now) override;
  common::Axes motion(int camera) const override;

private:
  // The camera's line and its address there; null for an id of no camera.
  LineUnit *lineOf(int camera, int &address) const;
  // The request for its line's console, its camera an address there.
  LineUnit *routed(const Request &request, Request &there) const;
  void admit(const Request &request, Answerer answer);
  void latched(int camera, const std::string &button, bool on);
  void frameSent(const LineUnit &line, const Transmission &request,
                 const Frame &frame, const std::string &meaning);
  void pictures(const std::vector<DomeState> &states);
  void lineChanged(const LineUnit &line);

  const ServeOptions &options_;
  EventHub &hub_;
  std::ostream &out_; // every frame, at the debug level
  common::Log &log_;
  Metrics metrics_;
  std::vector<std::unique_ptr<LineUnit>> lines_;
  std::map<int, std::string> lastPicture_; // by camera id, as JSON
  Owner lastOwner_ = 0;
};

} // namespace console

#endif
