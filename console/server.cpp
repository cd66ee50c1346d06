// The console's server: one event loop for every connection and the
// console, the line's own thread beside it, and the main thread waiting for
// the stop signal.
#include "server.h"

#include "access.h"
#include "camera_id.h"
#include "connection_start.h"
#include "connection_table.h"
#include "controller.h"
#include "event_hub.h"
#include "host_port.h"
#include "log_stream.h"
#include "process_limits.h"
#include "routes.h"
#include "server_parts.h"
#include "stop_signal.h"
#include "tls.h"
#include "tool_rules.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace console {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Out of files for a moment: the idle connection closed gives one back.
constexpr std::chrono::milliseconds kAcceptRetry{50};
// After the stop signal: the stops' writes have their deadlines, the
// drain its own; past this the server ends whatever is left.
constexpr std::chrono::milliseconds kShutdownGuard{1500};
// Before a suspension: the stops' writes have their deadlines too.
constexpr std::chrono::milliseconds kSuspendGuard{1000};

class Server {
public:
  Server(const ServeOptions &options, const hostapi::DriverApi &api,
         std::vector<LineAccess> lines, std::ostream &out)
      : options_(options), log_(*options.log),
        table_(connectionCap(platform::raiseOpenFileLimit())),
        controller_(loop_, options_, api, std::move(lines), hub_, out, log_),
        routes_(controller_, options_, table_), parts_{table_, routes_, hub_,
                                                       controller_,
                                                       options_.tls.get()},
        guard_(loop_) {}

  // The console's port, then the extension's own ones. False with the
  // port that could not be had.
  bool bind(int &port, int &failed) {
    failed = options_.port;
    if (!listen(options_.port, port))
      return false;
    if (options_.extension != nullptr)
      for (const int own : options_.extension->ports()) {
        int bound = 0;
        failed = own;
        if (!listen(own, bound))
          return false;
      }
    return true;
  }

  bool listen(int wanted, int &port) {
    error_code error;
    tcp::resolver resolver(loop_);
    const tcp::resolver::results_type found = resolver.resolve(
        options_.host, std::to_string(wanted),
        tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || found.empty())
      return false;
    const tcp::endpoint endpoint = found.begin()->endpoint();
    listeners_.push_back(std::make_unique<Port>(loop_));
    tcp::acceptor &acceptor = listeners_.back()->acceptor;
    acceptor.open(endpoint.protocol(), error);
#ifndef _WIN32
    // A port that the last run's connections linger on (TIME_WAIT) is
    // taken again at once. Windows never holds a port so, and there the
    // option would let a second server share the port of a running one.
    if (!error)
      acceptor.set_option(tcp::acceptor::reuse_address(true), error);
#endif
    if (!error)
      acceptor.bind(endpoint, error);
    if (!error)
      acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
      return false;
    port = acceptor.local_endpoint().port();
    return true;
  }

  // Runs until a stop signal, then stops every camera; Ctrl-Z stops every
  // camera before the program is suspended. Returns the exit status.
  int run(const std::string &host, int port) {
    asio::post(loop_, [this, host, port] {
      controller_.started(host, port);
      for (const std::unique_ptr<Port> &listener : listeners_)
        accept(*listener);
    });
    std::thread loop;
    {
      // The signals reach this thread alone: the others block them, so
      // that no call of theirs is cut short.
      const platform::StopSignalsBlocked blocked;
      loop = std::thread([this] { loop_.run(); });
    }
    {
      // This thread takes the signals itself while it waits: no handler
      // has to run for the stop to come.
      const platform::SignalWaiter signals;
      for (;;) {
        const platform::Woken woken = signals.wait(100);
        if (woken == platform::Woken::Stop)
          break;
        if (woken == platform::Woken::Suspend)
          suspend();
        log_.flush(); // what peers caused and was held back, once a second
      }
    }
    asio::post(loop_, [this] { shutdown(); });
    loop.join();
    const std::vector<std::string> lost = controller_.lostLines();
    for (const std::string &line : lost)
      log_.error("ptzhost serve: " + line +
                 "; the all-stop frame did not go out");
    if (lost.empty() && stopsCut_)
      log_.error("ptzhost serve: the all-stop frame did not reach every "
                 "camera in time");
    return common::exitAfterSignal(platform::stopSignal());
  }

private:
  // Ctrl-Z: every camera gets the all-stop frame, written, before the
  // program stops; the loop then waits, so that nothing else reaches the
  // line until the program continues. Requests that came meanwhile are
  // served then. A stop signal that came first ends the program instead.
  void suspend() {
    auto written = std::make_shared<std::promise<void>>();
    auto resumed = std::make_shared<std::promise<void>>();
    asio::post(loop_, [this, written, resumed] {
      controller_.stopAll("suspend", [written, resumed] {
        written->set_value();
        resumed->get_future().wait();
      });
    });
    const bool stopped = written->get_future().wait_for(guard(kSuspendGuard)) ==
                         std::future_status::ready;
    if (platform::stopSignal() == 0)
      platform::suspendNow();
    resumed->set_value();
    if (!stopped)
      log_.error("ptzhost serve: the all-stop frame did not reach every "
                 "camera before the suspension");
  }

  // A guard's time, with room for every camera's stop at its line's pace
  // (the lines write side by side).
  std::chrono::steady_clock::duration
  guard(std::chrono::milliseconds base) const {
    std::chrono::microseconds longest{};
    for (const ServedLine &line : options_.lines)
      longest = std::max(longest, line.frameTime *
                                      static_cast<long>(line.addresses.size()));
    return base + longest;
  }

  // One port's connections, and its wait after running out of files.
  struct Port {
    explicit Port(asio::io_context &loop) : acceptor(loop), retry(loop) {}
    tcp::acceptor acceptor;
    asio::steady_timer retry;
  };

  void accept(Port &listener) {
    listener.acceptor.async_accept(
        [this, &listener](error_code error, tcp::socket socket) {
          if (error == asio::error::operation_aborted)
            return;
          if (!error) {
            admit(std::move(socket));
            return accept(listener);
          }
          if (error != asio::error::no_descriptors &&
              error != asio::error::no_buffer_space &&
              error != asio::error::no_memory)
            return accept(listener); // that connection alone failed
          // Out of files: the connection idle longest makes room.
          table_.closeIdlest();
          listener.retry.expires_after(kAcceptRetry);
          listener.retry.async_wait([this, &listener](error_code waited) {
            if (!waited)
              accept(listener);
          });
        });
  }

  void admit(tcp::socket socket) {
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    startConnection(std::move(socket), parts_);
  }

  void shutdown() {
    error_code ignored;
    for (const std::unique_ptr<Port> &listener : listeners_) {
      listener->acceptor.close(ignored);
      listener->retry.cancel();
    }
    table_.closeAll();
    guard_.expires_after(guard(kShutdownGuard));
    guard_.async_wait([this](error_code error) {
      if (error)
        return;
      stopsCut_ = true;
      loop_.stop();
    });
    controller_.shutdown([this] { loop_.stop(); });
  }

  // The order matters for the end: the loop goes before what its pending
  // handlers may still reach (the table), after what reaches it.
  const ServeOptions &options_;
  common::Log &log_;
  ConnectionTable table_;
  EventHub hub_;
  asio::io_context loop_{1};
  Controller controller_;
  Routes routes_;
  ServerParts parts_;
  std::vector<std::unique_ptr<Port>> listeners_;
  asio::steady_timer guard_;
  bool stopsCut_ = false; // the guard ended the loop before the stops
};

// Why the lines cannot be served, if they cannot.
std::string linesProblem(const ServeOptions &options,
                         const std::vector<LineAccess> &lines) {
  if (options.lines.empty())
    return "no line";
  if (lines.size() != options.lines.size())
    return "the lines given are not the lines named";
  std::set<std::string> names;
  for (const ServedLine &line : options.lines) {
    const bool several = options.lines.size() > 1;
    const std::string where = several ? line.name + ": " : std::string();
    if (several && line.name.empty())
      return "a line has no name: several lines need one each";
    if (several && !names.insert(line.name).second)
      return "two lines are named '" + line.name + "'";
    if (line.addresses.empty())
      return where + "no camera";
    if (line.frameTime <= std::chrono::microseconds::zero())
      return where + "no frame time for the line";
    for (const int address : line.addresses)
      if (!common::isAddress(address))
        return where + "camera " + std::to_string(address) +
               ": not an address in " + common::addressRange();
  }
  return "";
}

} // namespace

bool parseListen(const std::string &text, ServeOptions &options,
                 std::string &error) {
  common::HostPort where;
  std::string why;
  if (!common::parseHostPort(text, {false, true, true}, where, why)) {
    error = "--listen '" + text + "': " + why;
    return false;
  }
  options.host = where.host.empty() ? "127.0.0.1" : where.host;
  options.port = where.port;
  return true;
}

int serve(ServeOptions options, const hostapi::DriverApi &api,
          std::vector<LineAccess> lines, std::ostream &out, std::ostream &err) {
  if (const std::string problem = linesProblem(options, lines);
      !problem.empty()) {
    err << "ptzhost serve: " << problem << "\n";
    return common::kExitUsage;
  }
  if (const std::string problem = tokenProblem(options.host, options.token);
      !problem.empty()) {
    err << "ptzhost serve: " << problem << "\n";
    return common::kExitUsage;
  }
  if (options.token.empty() && !isLoopback(options.host))
    options.token = generateToken();
  std::optional<common::Log> ownLog;
  if (options.log == nullptr)
    options.log = &ownLog.emplace(
        err, options.logLevel,
        common::logStyleFor(platform::standardErrorIsJournal()));

  platform::watchStopSignals();
  std::unique_ptr<Server> server;
  {
    // The line's thread starts with the server: it blocks the signals too.
    const platform::StopSignalsBlocked blocked;
    server = std::make_unique<Server>(options, api, std::move(lines), out);
  }
  int port = 0;
  int failed = 0;
  if (!server->bind(port, failed)) {
    err << "ptzhost serve: cannot listen on "
        << common::joinHostPort(options.host, failed) << "\n";
    return common::kExitUsage;
  }
  // Every address a client may use, never 0.0.0.0, which no phone opens.
  // The token goes in the fragment, which browsers never send: the page
  // hands it over in a header, so that it reaches no log, history or
  // Referer.
  const std::vector<std::string> hosts = reachableHosts(options.host);
  for (const std::string &host : hosts) {
    std::string url = std::string(options.tls ? "https" : "http") + "://" +
                      common::urlHost(host) + ":" + std::to_string(port) + "/";
    if (!options.token.empty())
      url += "#token=" + common::percentEncoded(options.token);
    out << "console at " << url << "\n";
  }
  if (options.tls)
    out << "TLS certificate SHA-256 " << options.tls->fingerprint() << "\n";
  if (options.extension != nullptr)
    for (const std::string &host : hosts)
      for (const std::string &said : options.extension->announce(host, port))
        out << said << "\n";
  out.flush();
  return server->run(options.host, port);
}

} // namespace console
