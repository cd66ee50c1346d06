// The console's HTTP front: the page's files, the JSON API, the event
// stream, and the thread that paces the line.
#include "server.h"

#include "access.h"
#include "assets.h"
#include "capabilities.h"
#include "event_hub.h"
#include "frame_vocabulary.h"
#include "stop_signal.h"
#include "tool_rules.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace ptzconsole {

namespace {

using nlohmann::json;

json stateJson(int camera, const DomeState &state) {
  return {{"type", "dome"},     {"camera", camera},      {"pan", state.pan},
          {"tilt", state.tilt}, {"zoom", state.zoom},    {"aux", state.aux},
          {"menu", state.menu}, {"moving", state.moving}};
}

std::string sse(const json &event) { return "data: " + event.dump() + "\n\n"; }

struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::int32_t intField(const json &body, const char *name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number_integer())
    throw BadRequest(std::string("'") + name + "' must be an integer");
  const auto value = it->get<long long>();
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    throw BadRequest(std::string("'") + name + "' is out of range");
  return static_cast<std::int32_t>(value);
}

std::string textField(const json &body, const char *name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string())
    throw BadRequest(std::string("'") + name + "' must be a string");
  return it->get<std::string>();
}

void reply(httplib::Response &res, int status, const json &body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// The console behind one lock, the thread that paces the line, and the
// HTTP front.
class Server final : public Listener {
public:
  Server(const ServeOptions &options, const DriverApi &api, FrameSink &sink,
         std::ostream &out)
      : options_(options), out_(out), sink_(sink),
        console_(api, sink, *this, options.addresses,
                 Timing{options.frameTime}) {
    // The page's preset range. ptzhost refuses a driver whose document does
    // not parse before it gets here.
    std::string error;
    hostcore::parseCapabilities(console_.capabilities(), caps_, error);
    routes();
  }

  // Listener: called from Console::tick, under the lock.
  void frameSent(int camera, const Frame &frame, const std::string &meaning,
                 const std::string &source) override {
    const std::string bytes = hostcore::hexOf(frame);
    if (!options_.quiet) {
      out_ << bytes << "  " << meaning;
      if (source != "page")
        out_ << "  (" << source << ")";
      out_ << std::endl;
    }
    hub_.publish(sse({{"type", "frame"},
                      {"camera", camera},
                      {"hex", bytes},
                      {"meaning", meaning},
                      {"source", source}}));
  }

  void domeChanged(int camera, const DomeState &state) override {
    json event = stateJson(camera, state);
    lastState_[camera] = event;
    hub_.publish(sse(event));
  }

  bool bind(int &port) {
    if (options_.port == 0) {
      port = http_.bind_to_any_port(options_.host);
      port_ = port;
      return port > 0;
    }
    port = port_ = options_.port;
    return http_.bind_to_port(options_.host, options_.port);
  }

  // Runs until a stop signal or a line failure, then stops every camera.
  // Returns the exit status.
  int run(std::ostream &err) {
    if (options_.extension != nullptr)
      options_.extension->started(options_.host, port_);
    std::thread line;
    std::thread http;
    {
      // The signals reach this thread alone: the others block them, so
      // that no call of theirs is cut short.
      const platform::StopSignalsBlocked blocked;
      line = std::thread([this] { pace(); });
      http = std::thread([this] { http_.listen_after_bind(); });
    }
    for (;;) {
      const platform::Woken woken = platform::sleepUnlessSignalled(100);
      if (woken == platform::Woken::Stop)
        break;
      std::lock_guard<std::mutex> lock(mutex_);
      if (woken == platform::Woken::Suspend)
        suspend();
    }
    if (options_.extension != nullptr)
      options_.extension->stopping();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      console_.close(Clock::now());
    }
    wake_.notify_all();
    line.join();
    if (lineFailed_) {
      // One more chance for the stops, as ptzhost gives them: a stall may
      // have passed, and a line that is gone fails again at once; a
      // connection that dropped gets a new one.
      std::lock_guard<std::mutex> lock(mutex_);
      std::string ignored;
      if (sink_.onNetwork())
        sink_.reopen(ignored);
      console_.retryLine();
      console_.stopAll("shutdown", Clock::now());
      const std::string error = sendQueued();
      if (!error.empty())
        lineError_ = "could not send the all-stop frame: " + error;
    }
    hub_.close();
    http_.stop();
    http.join();
    if (lineFailed_)
      err << "ptzhost serve: " << lineError_ << "\n";
    if (platform::stopSignal() != 0)
      return common::exitAfterSignal(platform::stopSignal());
    return lineFailed_ ? common::kExitFailed : common::kExitOk;
  }

private:
  // Ctrl-Z, under the lock: every camera gets the all-stop frame from this
  // thread, so that no request slips in before the program stops; those
  // that come meanwhile are served once it continues.
  void suspend() {
    console_.stopAll("suspend", Clock::now());
    const std::string error = sendQueued();
    if (!error.empty() && !lineFailed_) {
      lineError_ = error;
      lineFailed_ = true;
    }
    platform::suspendNow();
  }

  // Sends what the console holds, at the line's pace, under the lock;
  // returns the line's error, or "".
  std::string sendQueued() {
    while (!console_.idle() && !console_.lineFailed()) {
      const Clock::time_point now = Clock::now();
      std::this_thread::sleep_until(
          std::min(console_.tick(now), now + std::chrono::milliseconds(100)));
    }
    return console_.lineError();
  }

  void pace() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      const Clock::time_point now = Clock::now();
      // The extension's stops first, so that this tick sends them.
      const Clock::time_point extensionWake = tickExtension(now);
      const Clock::time_point wake =
          std::min(extensionWake, console_.tick(now));
      if (console_.lineFailed() && !awaitLine(lock))
        return;
      if (console_.drained())
        return;
      wake_.wait_until(lock, std::min(wake, now + std::chrono::seconds(1)));
    }
  }

  // The line is lost: the page and the API are told, and the device is
  // opened again every second, outside the lock, until it is back (true:
  // every camera's all-stop is queued first) or the server closes (false).
  bool awaitLine(std::unique_lock<std::mutex> &lock) {
    lineError_ = console_.lineError();
    lineFailed_ = true;
    publishLine();
    for (;;) {
      if (wake_.wait_for(lock, console_.timing().reopenEvery,
                         [this] { return closing_; }))
        return false;
      lock.unlock();
      std::string error;
      const bool back = sink_.reopen(error);
      lock.lock();
      if (closing_)
        return false;
      if (back)
        break;
    }
    console_.lineBack(Clock::now());
    lineFailed_ = false;
    lineError_.clear();
    publishLine();
    return true;
  }

  std::string lineState() const {
    return lineFailed_ ? "lost: " + lineError_ : "ok";
  }

  void publishLine() {
    hub_.publish(sse({{"type", "line"}, {"line", lineState()}}));
  }

  // Runs a console call for a JSON request and answers with its outcome.
  template <typename Call>
  void call(const httplib::Request &req, httplib::Response &res, Call call) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
      return reply(res, 400, {{"error", "the body must be a JSON object"}});
    try {
      const int camera = body.contains("camera") ? intField(body, "camera")
                                                 : options_.addresses.front();
      Console::Outcome outcome;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lineFailed_)
          return reply(res, 503, {{"error", lineState()}});
        outcome = call(camera, body, Clock::now());
      }
      wake_.notify_all();
      switch (outcome.status) {
      case Console::Status::Done:
        return reply(res, 200,
                     {{"result", outcome.result},
                      {"meaning", resultMeaning(outcome.result)}});
      case Console::Status::UnknownCamera:
        return reply(res, 404, {{"error", "no such camera"}});
      case Console::Status::LineBusy:
        return reply(res, 503, {{"error", "the line is busy; try again"}});
      case Console::Status::Closing:
        return reply(res, 503, {{"error", "the console is shutting down"}});
      }
    } catch (const BadRequest &error) {
      return reply(res, 400, {{"error", error.what()}});
    }
  }

  void routes() {
    // Browsers hold connections open and each event stream keeps a worker.
    http_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    http_.set_keep_alive_timeout(2);
    http_.set_default_headers({{"Cache-Control", "no-store"},
                               {"X-Content-Type-Options", "nosniff"},
                               {"Content-Security-Policy",
                                "default-src 'self'; frame-ancestors 'none'"}});
    http_.set_pre_routing_handler(
        [this](const httplib::Request &req, httplib::Response &res) {
          return guard(req, res);
        });
    pageRoutes();
    readRoutes();
    eventRoute();
    callRoutes();
    mountExtension();
    http_.set_error_handler(
        [](const httplib::Request &, httplib::Response &res) {
          if (res.body.empty())
            reply(res, res.status, {{"error", "not found"}});
        });
  }

  // The access rules, before any route: answers a refused request itself.
  httplib::Server::HandlerResponse guard(const httplib::Request &req,
                                         httplib::Response &res) {
    RequestFacts facts{req.method,
                       req.path,
                       req.get_header_value("Host"),
                       req.get_header_value("Origin"),
                       req.get_header_value("Content-Type"),
                       req.get_header_value("Authorization"),
                       req.get_param_value("token")};
    static constexpr const char *reasons[] = {
        "an access token is required", "refused", "method not allowed",
        "the body must be application/json"};
    const int status =
        extensionPath(req.path) ? 0 : checkAccess(policy(), facts);
    if (status == 0)
      return httplib::Server::HandlerResponse::Unhandled;
    const char *reason = status == 401   ? reasons[0]
                         : status == 403 ? reasons[1]
                         : status == 405 ? reasons[2]
                                         : reasons[3];
    reply(res, status, {{"error", reason}});
    return httplib::Server::HandlerResponse::Handled;
  }

  // The page's files.
  void pageRoutes() {
    for (std::size_t i = 0; i < kAssetCount; ++i) {
      const Asset &asset = kAssets[i];
      auto handler = [&asset](const httplib::Request &,
                              httplib::Response &res) {
        res.set_content(reinterpret_cast<const char *>(asset.data), asset.size,
                        asset.type);
      };
      http_.Get(asset.path, handler);
      if (std::string(asset.path) == "/index.html")
        http_.Get("/", handler);
    }
  }

  // What the page builds itself from: every number it sends or checks comes
  // from the driver's tables, its host header, its capabilities document
  // and the dome model, never from the page's own text.
  json sessionJson() {
    const Timing &timing = console_.timing();
    json cameras = json::array();
    bool virtualDome = false;
    for (int address : console_.addresses()) {
      cameras.push_back(address);
      virtualDome = virtualDome || console_.dome(address);
    }
    return {{"models", console_.models()},
            {"cameras", cameras},
            {"line", lineState()},
            {"virtual", virtualDome},
            {"topPan", kTopPanSpeed},
            {"topTilt", kTopTiltSpeed},
            {"commands",
             {{"focus", ZEVDLL_CMD_FOCUS},
              {"iris", ZEVDLL_CMD_IRIS},
              {"gotoPreset", ZEVDLL_CMD_GOTO_PRESET},
              {"setPreset", ZEVDLL_CMD_SET_PRESET}}},
            {"presets", {{"min", caps_.presetMin}, {"max", caps_.presetMax}}},
            {"auxOutputs", PTZDOME_AUX_OUTPUTS},
            {"renewMs", timing.renewEvery.count()},
            {"leaseMs", timing.lease.count()}};
  }

  // Presets the document does not offer are refused, as every front end
  // refuses them: the driver would send 256 as preset 0.
  void checkPreset(std::int32_t command, std::int32_t value) const {
    if ((command == ZEVDLL_CMD_GOTO_PRESET ||
         command == ZEVDLL_CMD_SET_PRESET) &&
        (value < caps_.presetMin || value > caps_.presetMax))
      throw BadRequest("preset " + std::to_string(value) +
                       " is outside the document's range " +
                       std::to_string(caps_.presetMin) + "-" +
                       std::to_string(caps_.presetMax));
  }

  void readRoutes() {
    http_.Get("/api/session",
              [this](const httplib::Request &, httplib::Response &res) {
                std::lock_guard<std::mutex> lock(mutex_);
                reply(res, 200, sessionJson());
              });
    http_.Get("/api/capabilities", [this](const httplib::Request &,
                                          httplib::Response &res) {
      std::lock_guard<std::mutex> lock(mutex_);
      const char *document = console_.capabilities();
      res.set_content(document != nullptr ? document : "", "application/xml");
    });
  }

  // The event stream: the latest pictures first, then frames and pictures
  // as they come.
  void eventRoute() {
    http_.Get("/api/events", [this](const httplib::Request &,
                                    httplib::Response &res) {
      std::vector<std::string> greeting{sse({{"type", "hello"}})};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &entry : lastState_)
          greeting.push_back(sse(entry.second));
      }
      auto subscriber = hub_.subscribe(std::move(greeting));
      res.set_chunked_content_provider(
          "text/event-stream",
          [this, subscriber](std::size_t, httplib::DataSink &sink) {
            std::string event;
            switch (hub_.next(*subscriber, event, std::chrono::seconds(2))) {
            case EventHub::Wait::Event:
              return sink.write(event.data(), event.size());
            case EventHub::Wait::Idle:
              // A comment line: finds out that a closed page has gone.
              return sink.write(": idle\n\n", 9);
            case EventHub::Wait::Closed:
              sink.done();
              return true;
            }
            return false;
          },
          [this, subscriber](bool) { hub_.unsubscribe(subscriber); });
    });
  }

  void callRoutes() {
    http_.Post("/api/move", [this](const httplib::Request &req,
                                   httplib::Response &res) {
      call(req, res, [this](int camera, const json &body, Clock::time_point t) {
        return console_.move(camera, intField(body, "pan"),
                             intField(body, "tilt"), intField(body, "zoom"), t);
      });
    });
    http_.Post("/api/execute", [this](const httplib::Request &req,
                                      httplib::Response &res) {
      call(req, res, [this](int camera, const json &body, Clock::time_point t) {
        const std::int32_t command = intField(body, "command");
        const std::int32_t value = intField(body, "value");
        checkPreset(command, value);
        return console_.execute(camera, command, value, t);
      });
    });
    http_.Post("/api/event", [this](const httplib::Request &req,
                                    httplib::Response &res) {
      call(req, res, [this](int camera, const json &body, Clock::time_point t) {
        return console_.event(camera, textField(body, "id"),
                              textField(body, "action"), t);
      });
    });
  }

  AccessPolicy policy() const { return {options_.token}; }

  // The extension beside the console: its requests, whatever the method,
  // go to it under the lock, with its own access rules in place of the
  // console's; its deadlines are kept by the line's thread.
  bool extensionPath(const std::string &path) const {
    return options_.extension != nullptr &&
           path.compare(0, options_.extension->prefix().size(),
                        options_.extension->prefix()) == 0;
  }

  void mountExtension() {
    if (options_.extension == nullptr)
      return;
    Extension &extension = *options_.extension;
    const auto handler = [this, &extension](const httplib::Request &req,
                                            httplib::Response &res) {
      ExtensionRequest request{
          req.method, req.target, {}, req.body, req.remote_addr};
      request.headers.assign(req.headers.begin(), req.headers.end());
      ExtensionResponse response;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        response = extension.handle(console_, request);
      }
      wake_.notify_all();
      res.status = response.status;
      for (const auto &[name, value] : response.headers)
        res.set_header(name, value);
      res.set_content(response.body, response.contentType);
    };
    std::string pattern;
    for (const char c : extension.prefix())
      pattern += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '/'
                     ? std::string(1, c)
                     : std::string("\\") + c;
    pattern += ".*";
    http_.Get(pattern, handler);
    http_.Post(pattern, handler);
    http_.Put(pattern, handler);
    http_.Delete(pattern, handler);
    http_.Patch(pattern, handler);
    http_.Options(pattern, handler);
  }

  Clock::time_point tickExtension(Clock::time_point now) {
    if (options_.extension == nullptr)
      return Clock::time_point::max();
    return options_.extension->tick(console_, now)
        .value_or(Clock::time_point::max());
  }

  ServeOptions options_;
  std::ostream &out_;
  FrameSink &sink_; // the line thread's alone, but for the final stops
  std::mutex mutex_;
  std::condition_variable wake_;
  Console console_;
  hostcore::Capabilities caps_;
  EventHub hub_;
  httplib::Server http_;
  std::map<int, json> lastState_;
  bool closing_ = false;
  bool lineFailed_ = false; // lost: told, and reopened every second
  std::string lineError_;
  int port_ = 0;
};

std::string urlHost(const std::string &host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

} // namespace

bool parseListen(const std::string &text, ServeOptions &options,
                 std::string &error) {
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string::npos) {
      error = "--listen: expected [ADDRESS]:PORT, got '" + text + "'";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) {
      error = "--listen: expected HOST:PORT, got '" + text + "'";
      return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  std::int32_t number = 0;
  if (!common::parseInt32(port, number) || number < 0 || number > 65535) {
    error = "--listen: bad port '" + port + "'";
    return false;
  }
  options.host = host.empty() ? "127.0.0.1" : host;
  options.port = number;
  return true;
}

int serve(ServeOptions options, const DriverApi &api, FrameSink &sink,
          std::ostream &out, std::ostream &err) {
  if (options.addresses.empty()) {
    err << "ptzhost serve: no camera\n";
    return common::kExitUsage;
  }
  if (options.token.empty() && !isLoopback(options.host))
    options.token = generateToken();

  platform::watchStopSignals();
  int status = 0;
  {
    Server server(options, api, sink, out);
    int port = 0;
    if (!server.bind(port)) {
      err << "ptzhost serve: cannot listen on " << options.host << ":"
          << options.port << "\n";
      status = 2;
    } else {
      std::string url =
          "http://" + urlHost(options.host) + ":" + std::to_string(port) + "/";
      if (!options.token.empty())
        url += "?token=" + options.token;
      out << "console at " << url << std::endl;

      status = server.run(err);
    }
  }
  return status;
}

} // namespace ptzconsole
