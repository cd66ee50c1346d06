// What the ONVIF front end's requests put on the console's line, with the
// driver linked in and a recording line; and the options serve refuses.
#include "console.h"
#include "console_backend.h"
#include "onvif_service.h"

#include "frame_vocabulary.h"
#include "network_interfaces.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace onvifhost {
namespace {

using console::Clock;
using console::Console;
using std::chrono::milliseconds;

console::DriverApi linkedDriver() {
  return {&zevdll_init,         &zevdll_release,
          &zevdll_getModelList, &zevdll_getCapabilities,
          &zevdll_getIcon,      &zevdll_movePtz,
          &zevdll_execute,      &zevdll_handleEvent};
}

// The line as the console writes it: "A0 00 00 02 2F 00 AF 22 (onvif)".
class Recording final : public console::Listener {
public:
  // The source goes into the recorded text because it tells who caused a frame: a client's request
  // ends in "(onvif)", the watchdog's own stop in "(onvif timeout)", even where the bytes are the
  // same.
  void frameSent(const console::Transmission &request,
                 const console::Frame &frame,
                 const std::string & /*meaning*/) override {
    sent.push_back(hostcore::hexOf(frame) + " (" + request.source + ")");
  }
  // Answers are dropped: the tests take a request's outcome from what submit returns.
  void answered(console::Ticket /*ticket*/,
                const console::Answer & /*answer*/) override {}

  // Writes what is due by `now`, as the line's thread would.
  void write(Console &console, Clock::time_point now) const {
    // Each request taken from due() is reported back, as written or as lost, before the next is
    // asked for. The loop ends once nothing more is due at this moment.
    while (std::optional<console::Transmission> request = console.due(now)) {
      // With failing set, the first request due is reported as lost with the line and the drain
      // ends there, so nothing is recorded for it.
      if (failing)
        return console.lineLost("line gone", &*request);
      console.written(*request);
    }
  }

  // Frames in the order they went out. A test may clear it to look at one stretch of time alone.
  std::vector<std::string> sent;
  // Set by a test to make the next write lose the line.
  bool failing = false;
};

// The console's line run until `until`, waking when it asks to.
void runUntil(Console &console, Recording &line, Clock::time_point from,
              Clock::time_point until) {
  // Time is simulated: `now` jumps from one wake to the next without sleeping, so a lease of 60 s
  // is run through at once.
  for (Clock::time_point now = from; now <= until;) {
    line.write(console, now);
    const std::optional<Clock::time_point> wake = console.wake();
    // A wake later than `until` is left for a following run, which can go on from the time this
    // one ended.
    if (!wake || *wake > until)
      break;
    // The step of at least a microsecond keeps the loop moving when the console asks to be woken
    // at or before `now`; without it the same moment could be tried without end.
    now = std::max(*wake, now + std::chrono::microseconds(1));
  }
}

// A fixed start for tests that pass their own times to submit, so a lease of 10000 ms ends at
// kZero + 10000 ms exactly. The tests that go through the service start from Clock::now() instead.
constexpr Clock::time_point kZero{};

// A request as the front end builds it: from a client, with a lease
// (zero: none).
onvif::Request asked(int camera, common::Intent intent,
                     milliseconds lease = milliseconds(0)) {
  onvif::Request request;
  request.camera = camera;
  request.intent = std::move(intent);
  request.lease = lease;
  // The first field is the name that Recording puts in brackets after the frame.
  request.source = {"onvif", {}, "192.0.2.7"};
  return request;
}

// A client's move of every axis, for 10 s.
onvif::Status moveAll(ConsoleBackend &backend, onvif::Axes axes,
                      Clock::time_point now = kZero) {
  return backend
      .submit(
          asked(1, common::MoveIntent{axes, {true, true}}, milliseconds(10000)),
          now)
      .status;
}

onvif::Status stop(ConsoleBackend &backend, int camera) {
  return backend.submit(asked(camera, common::StopIntent{}), kZero).status;
}

// One request and what it should lead to. An empty `sent` means that nothing may reach the line.
struct BackendRow {
  const char *name;
  onvif::Request request;
  onvif::Status status;
  std::vector<std::string> sent;
};

TEST(ConsoleBackend, PutsEachRequestOnTheLineAndAnswersWithItsOutcome) {
  using common::Lens;
  using onvif::Status;
  // Far longer than the 100 ms each row is run for, so no watchdog stop gets in among the expected
  // frames.
  const milliseconds lease(5000);
  // In each frame below the last byte is the XOR of the seven before it, which helps when adding a
  // row: for the stop, A0 ^ AF = 0F; for preset 5, 0F ^ 07 ^ 05 = 0D.
  const BackendRow rows[] = {
      {"a move",
       asked(1, common::MoveIntent{{1200, -40, 0}, {true, true}}, lease),
       Status::Done,
       {"A0 00 00 12 1C 06 AF 07 (onvif)"}},
      {"the stop",
       asked(1, common::StopIntent{}),
       Status::Done,
       {"A0 00 00 00 00 00 AF 0F (onvif)"}},
      {"focus near",
       asked(1, common::LensIntent{Lens::Focus, 1}, lease),
       Status::Done,
       {"A0 00 02 00 00 00 AF 0D (onvif)"}},
      {"iris open",
       asked(1, common::LensIntent{Lens::Iris, -1}, lease),
       Status::Done,
       {"A0 00 04 00 00 00 AF 0B (onvif)"}},
      {"go to preset 5",
       asked(1, common::PresetIntent{false, 5}),
       Status::Done,
       {"A0 00 00 07 00 05 AF 0D (onvif)"}},
      {"store preset 5",
       asked(1, common::PresetIntent{true, 5}),
       Status::Done,
       {"A0 00 00 03 00 05 AF 09 (onvif)"}},
      {"AUX1 released",
       asked(1, common::ButtonIntent{"AUX1", false}),
       Status::Done,
       {"A0 00 00 0B 00 01 AF 05 (onvif)"}},
      {"preset 0, outside the document's range",
       asked(1, common::PresetIntent{false, 0}),
       Status::Refused,
       {}},
      {"a camera the console does not drive",
       asked(9, common::StopIntent{}),
       Status::UnknownCamera,
       {}},
  };
  // Each row gets a console and a backend of its own, so a move left running by one row cannot
  // change the frame of the next.
  for (const BackendRow &row : rows) {
    Recording line;
    // The list names the cameras this console drives. Camera 9 is not in it, which is what the
    // UnknownCamera row relies on.
    Console console(linkedDriver(), line, {1});
    console::ConsoleAtHand lines(console);
    ConsoleBackend backend;
    // The backend has to be given its console before the first submit.
    backend.use(lines);
    // The status is compared before the line has run: Done here tells that the console took the
    // request, and the frames checked further down tell that it was written.
    EXPECT_EQ(backend.submit(row.request, kZero).status, row.status)
        << row.name;
    // Rows that are refused are run as well, to show that no frame follows the refusal.
    runUntil(console, line, kZero, kZero + milliseconds(100));
    EXPECT_EQ(line.sent, row.sent) << row.name;
  }
}

TEST(ConsoleBackend, TellsABusyLineAClosingConsoleAndAFailedLine) {
  Recording line;
  Console console(linkedDriver(), line, {1});
  console::ConsoleAtHand lines(console);
  ConsoleBackend backend;
  backend.use(lines);
  onvif::Status status = onvif::Status::Done;
  // Nothing is written meanwhile, so the button presses pile up until one is turned away. The
  // bound of 100 makes the test fail rather than loop on if the backlog had no limit.
  for (int i = 0; i < 100 && status == onvif::Status::Done; ++i)
    status = backend.submit(asked(1, common::ButtonIntent{"AUX1", true}), kZero)
                 .status;
  EXPECT_EQ(status, onvif::Status::LineBusy);
  EXPECT_EQ(stop(backend, 1), onvif::Status::Done)
      << "a stop goes out past a full backlog";

  // The order matters: the console learns of the failure when a write is tried, so the line is run
  // once before the next stop is submitted.
  line.failing = true;
  line.write(console, kZero);
  EXPECT_EQ(stop(backend, 1), onvif::Status::LineLost);

  // The first console has lost its line by now, so closing is tried on a fresh one, with the same
  // backend pointed at it.
  Recording other;
  Console closing(linkedDriver(), other, {1});
  console::ConsoleAtHand closingLines(closing);
  backend.use(closingLines);
  // Closed before the move is submitted, so the move meets a console that is already closing.
  closing.close(kZero);
  EXPECT_EQ(moveAll(backend, {100, 0, 0}), onvif::Status::Closing);
}

// A move's timeout is its lease on the console's watchdog, not the page's
// 700 ms, and a lens drive's lease ends it alike.
TEST(ConsoleBackend, MovesAndLensDrivesRunForTheirLeases) {
  Recording line;
  Console console(linkedDriver(), line, {1});
  console::ConsoleAtHand lines(console);
  ConsoleBackend backend;
  backend.use(lines);
  // moveAll asks for a lease of 10000 ms. The two runs below stop 100 ms short of its end and 100
  // ms past it, which pins the stop to that window.
  moveAll(backend, {1200, 0, 0});
  runUntil(console, line, kZero, kZero + milliseconds(9900));
  EXPECT_EQ(line.sent,
            std::vector<std::string>{"A0 00 00 02 1C 00 AF 11 (onvif)"});
  // The motion reported is the speed asked for, not the value encoded in the frame.
  EXPECT_EQ(backend.motion(1).pan, 1200);
  // Goes on from where the run before ended, so the whole stretch is covered without a gap.
  runUntil(console, line, kZero + milliseconds(9900),
           kZero + milliseconds(10100));
  EXPECT_EQ(line.sent.back(), "A0 00 00 00 00 00 AF 0F (onvif timeout)");
  EXPECT_FALSE(backend.motion(1).moving());

  // Submitted at 20 s, well after the move has ended, with a lease of 3 s: its stop is due at 23
  // s, between the two runs that follow.
  backend.submit(
      asked(1, common::LensIntent{common::Lens::Focus, -1}, milliseconds(3000)),
      kZero + milliseconds(20000));
  runUntil(console, line, kZero + milliseconds(20000),
           kZero + milliseconds(22900));
  // Three frames so far: the move, its timeout's stop and the lens drive. A fourth would mean that
  // the lens was stopped early.
  EXPECT_EQ(line.sent.size(), 3U);
  runUntil(console, line, kZero + milliseconds(22900),
           kZero + milliseconds(23100));
  // The same text as the move's stop, yet it cannot be that one: the last entry before this run
  // was the lens drive's frame.
  EXPECT_EQ(line.sent.back(), "A0 00 00 00 00 00 AF 0F (onvif timeout)");
}

// A folder of its own under the system's temporary one, removed after.
class Scratch {
public:
  Scratch() {
    // mkdtemp writes the name it chose over the six X's, so it needs a buffer of its own that may
    // be changed. The folder it makes is open to its owner alone, which the tests on folder modes
    // build on.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "onvifhost-test-XXXXXX")
            .string();
    path_ = mkdtemp(pattern.data());
  }
  // Links inside the folder are removed as links; what they point to is not followed.
  ~Scratch() { std::filesystem::remove_all(path_); }
  // A copy would remove the same folder a second time, and while the other still used it.
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  std::string write(const std::string &name, const std::string &content,
                    mode_t mode) const {
    std::string file = path_ + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // its mode is changed.
    std::ofstream(file) << content;
    // Set apart from creating the file, because the umask would take bits away from a creation
    // mode: 0644 asked for here is 0644 on disk.
    chmod(file.c_str(), mode);
    return file;
  }
  // Builds the path and creates nothing, so it also serves for names that should not exist yet. An
  // empty name gives the folder itself.
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // A named pipe that nothing writes to: reading it would wait for ever.
  std::string fifo(const std::string &name) const {
    std::string path = file(name);
    mkfifo(path.c_str(), 0600);
    return path;
  }
  // A private file in a folder of its own, made with the mode given.
  std::string inFolder(const std::string &folder, mode_t mode,
                       const std::string &content) const {
    // Made with 0700 first and given its final mode last, so the file can be written whatever that
    // mode is. One level is made; a folder above it has to exist already.
    mkdir(file(folder).c_str(), 0700);
    std::string path = write(folder + "/password", content, 0600);
    chmod(file(folder).c_str(), mode);
    return path;
  }

private:
  std::string path_;
};

// Parses what the linked driver says of itself, so the service under test is built on the driver's
// real capabilities.
hostcore::Capabilities documentOf() {
  hostcore::Capabilities caps;
  std::string error;
  hostcore::parseCapabilities(zevdll_getCapabilities(nullptr), caps, error);
  return caps;
}

// The body is put in as it stands, without escaping, so it has to be well-formed XML that declares
// its own namespaces.
std::string soap(const std::string &body) {
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
         "<s:Body>" +
         body + "</s:Body></s:Envelope>";
}

// The element names its own namespace because the ContinuousMove around it sets a different
// default one.
const char *const kPanRight =
    R"(<PanTilt xmlns="http://www.onvif.org/ver10/schema" x="1" y="0"/>)";
// No PanTilt beside it: a move with this velocity speaks of the zoom alone.
const char *const kZoomTele =
    R"(<Zoom xmlns="http://www.onvif.org/ver10/schema" x="1"/>)";

// `timeout` is the whole element, or empty to leave it out and get the service's default.
std::string continuousMove(const std::string &timeout,
                           const std::string &velocity = kPanRight) {
  return soap("<ContinuousMove xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\">"
              "<ProfileToken>Profile_1</ProfileToken><Velocity>" +
              velocity + "</Velocity>" + timeout + "</ContinuousMove>");
}

// Addressed to the PTZ service; a test for another service changes the target, and the port where
// it matters, before handing the request over.
console::HttpRequest post(const std::string &body) {
  console::HttpRequest request;
  request.method = "POST";
  request.target = "/onvif/ptz_service";
  request.headers = {{"Content-Type", "application/soap+xml"}};
  request.body = body;
  request.client = "127.0.0.1";
  return request;
}

// The service as serve mounts it, for camera 1's console over a recording
// line, with a DefaultPTZTimeout of 2 s.
struct Mounted {
  Mounted() {
    Arguments arguments;
    arguments.enabled = true;
    arguments.discovery = false;
    // The timeout of a move that brings none of its own.
    arguments.timeoutMs = 2000;
    arguments.stateFile = scratch.file("onvif.state");
    const hostcore::Capabilities caps = documentOf();
    std::ostringstream report;
    std::string error;
    int status = 0;
    // A null result is the sign of failure, with the reason in `error`.
    service =
        makeService(arguments, {"127.0.0.1", {1}, caps}, report, error, status);
    // ASSERT_NE cannot be used in a constructor, so a failure is only noted here and each test
    // checks the service again before using it.
    EXPECT_NE(service, nullptr) << error;
    if (service != nullptr)
      service->started("127.0.0.1", 8080);
  }
  // The request handled, and its frames written.
  console::HttpResponse handle(const std::string &body) {
    // The service is given no time, so the clock is read after the call and the simulated run
    // starts from that moment. `last` stays at the start of the 100 ms, and the next run begins
    // there again.
    console::HttpResponse response = service->handle(lines, post(body));
    last = Clock::now();
    runUntil(console, line, last, last + milliseconds(100));
    return response;
  }
  // The line run on to `until`: what the console's leases end meanwhile.
  void runTo(Clock::time_point until) {
    // Moves simulated time ahead of the real clock. Calls are to come with rising times: one
    // earlier than `last` runs nothing.
    runUntil(console, line, last, until);
    last = until;
  }

  // The order of the members matters. The console refers to `line` and `lines` to the console, so
  // each is declared after what it uses, and the folder, declared first, is removed after all the
  // others are gone.
  Scratch scratch;
  std::unique_ptr<OnvifService> service;
  Recording line;
  Console console{linkedDriver(), line, {1}};
  console::ConsoleAtHand lines{console};
  Clock::time_point last;
};

// The service as serve mounts it: a move with a Timeout, and one without
// (DefaultPTZTimeout, here 2 s), each ended by the console's watchdog at
// its timeout, not at the page's lease.
TEST(OnvifService, EndsEachMoveByItsTimeout) {
  const struct {
    const char *name;
    std::string timeout;
    milliseconds before, after; // ticked while it runs, then after its end
  } rows[] = {
      {"Timeout PT5S", "<Timeout>PT5S</Timeout>", milliseconds(4000),
       milliseconds(6000)},
      {"no Timeout", "", milliseconds(1000), milliseconds(3000)},
  };
  for (const auto &row : rows) {
    Mounted mounted;
    ASSERT_NE(mounted.service, nullptr);
    // Taken before the request, so it is slightly earlier than the move's own start. The whole
    // second left on either side of each timeout covers the difference.
    const Clock::time_point start = Clock::now();
    const console::HttpResponse response =
        mounted.handle(continuousMove(row.timeout));
    // On a failure the body is shown, since it holds the service's reply.
    ASSERT_EQ(response.status, 200U) << row.name << ": " << response.body;
    for (const milliseconds at : {row.before, row.after})
      mounted.runTo(start + at);
    // One move and one stop, no more: a stop sent twice or by the client's name would fail the
    // comparison.
    const std::vector<std::string> expected = {
        "A0 00 00 02 3F 00 AF 32 (onvif)",
        "A0 00 00 00 00 00 AF 0F (onvif timeout)"};
    EXPECT_EQ(mounted.line.sent, expected) << row.name;
    // No wake asked for means that the console has nothing left to end.
    EXPECT_EQ(mounted.console.wake(), std::nullopt) << row.name;
  }
}

// GetNetworkInterfaces names the interfaces the server is reached at: the
// loopback one alone for 127.0.0.1, every one for any address.
TEST(OnvifService, ListsTheInterfacesItIsServedOn) {
  // The names for any address are read from the machine when the test runs, as they differ from
  // one to the next. The comparison takes in their order too.
  const struct {
    const char *host;
    std::vector<std::string> names;
  } rows[] = {
      {"127.0.0.1", {"lo"}},
      {"0.0.0.0",
       [] {
         std::vector<std::string> all;
         for (const platform::NetworkInterface &each :
              platform::networkInterfaces())
           all.push_back(each.name);
         return all;
       }()},
  };
  for (const auto &row : rows) {
    std::vector<std::string> names;
    for (const onvif::NetworkInterface &each : interfacesServing(row.host)) {
      names.push_back(each.name);
      // "02:42:ac:11:00:02": hexadecimal pairs, however long the link's
      // address is.
      const std::string &hw = each.hardwareAddress;
      // n pairs joined by colons take 3n - 1 characters, so six pairs give 17 and 17 % 3 is 2. An
      // empty address gives 0 and fails.
      EXPECT_EQ(hw.size() % 3, 2U) << hw;
      // Counting from 0, the colons stand at 2, 5, 8 and so on. The cast is there because isxdigit
      // is undefined for a negative char.
      for (std::size_t i = 0; i < hw.size(); ++i)
        EXPECT_TRUE(i % 3 == 2
                        ? hw[i] == ':'
                        : std::isxdigit(static_cast<unsigned char>(hw[i])) != 0)
            << hw;
    }
    EXPECT_EQ(names, row.names) << row.host;
  }
}

// Deadlines are per axis: a zoom-only move with a long Timeout runs the
// zoom on and leaves the pan's short Timeout as it was.
TEST(OnvifService, EachAxisEndsByItsOwnTimeout) {
  Mounted mounted;
  ASSERT_NE(mounted.service, nullptr);
  const Clock::time_point start = Clock::now();
  // The second request follows at once, while the pan of the first is still running.
  for (const std::string &request :
       {continuousMove("<Timeout>PT2S</Timeout>"),
        continuousMove("<Timeout>PT60S</Timeout>", kZoomTele)}) {
    const console::HttpResponse response = mounted.handle(request);
    ASSERT_EQ(response.status, 200U) << response.body;
  }
  // The second frame carries both movements: its 22 is the pan's 02 together with the 20 that is
  // left once the pan has ended, and the pan's 3F is still there.
  const std::vector<std::string> moving = {"A0 00 00 02 3F 00 AF 32 (onvif)",
                                           "A0 00 00 22 3F 00 AF 12 (onvif)"};
  EXPECT_EQ(mounted.line.sent, moving);
  struct Tick {
    milliseconds at;
    std::vector<std::string> sent; // since the one before
  };
  // Each timeout is enclosed by two ticks: the pan's 2 s by 1900 and 2150 ms, the zoom's 60 s by
  // 59000 and 60150 ms. At 2150 ms the frame still has the zoom's 20; at 60150 ms everything is
  // zero.
  const Tick ticks[] = {
      {milliseconds(1900), {}},
      {milliseconds(2150), {"A0 00 00 20 00 00 AF 2F (onvif timeout)"}},
      {milliseconds(59000), {}},
      {milliseconds(60150), {"A0 00 00 00 00 00 AF 0F (onvif timeout)"}},
  };
  for (const Tick &tick : ticks) {
    // Emptied before each run, so a tick is compared with its own frames alone.
    mounted.line.sent.clear();
    mounted.runTo(start + tick.at);
    EXPECT_EQ(mounted.line.sent, tick.sent)
        << "at " << tick.at.count() << " ms";
  }
  EXPECT_EQ(mounted.console.wake(), std::nullopt);
}

TEST(OnvifOptions, PortsOnePerCameraInOrder) {
  // The ports keep the order they are written in, which decides the camera each one belongs to, so
  // "8005,8001" is not sorted. A falling range, port 0 and 65536 are all refused.
  const struct {
    const char *text;
    std::size_t cameras;
    std::vector<int> ports;
    const char *error; // part of it; "" when read
  } rows[] = {
      {"8001-8003", 3, {8001, 8002, 8003}, ""},
      {"8005,8001", 2, {8005, 8001}, ""},
      {"8001-8002,9000", 3, {8001, 8002, 9000}, ""},
      {"8001-8008", 3, {}, "8 ports for 3 cameras"},
      {"8001,8001", 2, {}, "twice"},
      {"8003-8001", 3, {}, "expected"},
      {"0-2", 3, {}, "expected"},
      {"65535,65536", 2, {}, "expected"},
      {"80a1", 1, {}, "expected"},
      {"", 1, {}, "expected"},
      {"8001,", 1, {}, "expected"},
  };
  for (const auto &row : rows) {
    std::vector<int> ports;
    std::string error;
    EXPECT_EQ(parsePorts(row.text, row.cameras, ports, error),
              *row.error == '\0')
        << row.text;
    // An empty part is found in any text, so this check has force for the refused rows alone.
    EXPECT_NE(error.find(row.error), std::string::npos)
        << row.text << ": " << error;
    // What a refused text leaves in `ports` is not laid down here.
    if (*row.error == '\0') {
      EXPECT_EQ(ports, row.ports) << row.text;
    }
  }
}

// A camera's own device keeps its identity over restarts: the state file
// holds its endpoint, made on the first start.
TEST(OnvifService, ACameraDeviceKeepsItsIdentityOverARestart) {
  Scratch scratch;
  Arguments arguments;
  arguments.enabled = true;
  arguments.discovery = false;
  // One port for each camera, in order: camera 2 gets 18002 and camera 3 gets 18003.
  arguments.ports = "18002-18003";
  arguments.stateFile = scratch.file("onvif.state");
  const hostcore::Capabilities caps = documentOf();
  // Builds a service on the shared state file, asks it for one serial number and destroys it on
  // return, so each call amounts to a restart.
  const auto serialAt = [&](unsigned port) {
    std::ostringstream report;
    std::string error;
    int status = 0;
    const std::unique_ptr<OnvifService> service = makeService(
        arguments, {"127.0.0.1", {2, 3}, caps}, report, error, status);
    EXPECT_NE(service, nullptr) << error;
    // The lambda returns a string, which rules out ASSERT_NE; the empty result then fails the
    // length check below.
    if (service == nullptr)
      return std::string();
    EXPECT_EQ(service->ports(), (std::vector<int>{18002, 18003}));
    service->started("127.0.0.1", 8080);
    Recording line;
    Console console(linkedDriver(), line, {2, 3});
    console::ConsoleAtHand lines(console);
    console::HttpRequest request =
        post(soap("<GetDeviceInformation "
                  "xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>"));
    request.target = "/onvif/device_service";
    // The port the request came in on selects the device that answers: a camera's own, or the one
    // for the server's main port 8080.
    request.port = port;
    const std::string body = service->handle(lines, request).body;
    // "SerialNumber>" has 13 characters, so `at` is where the text begins, and it runs to the next
    // '<'. Whatever prefix stands before the name makes no difference.
    const std::size_t at = body.find("SerialNumber>") + 13;
    return body.substr(at, body.find('<', at) - at);
  };
  // The first call finds no state file. The second has to read back what that one stored, and the
  // other two ports must answer with serial numbers that differ from it.
  const std::string first = serialAt(18003);
  EXPECT_EQ(first.size(), 36U) << first;
  EXPECT_EQ(serialAt(18003), first);
  EXPECT_NE(serialAt(18002), first);
  EXPECT_NE(serialAt(8080), first);
}

// One way to be refused. `set` runs once the row's folder exists, changes the arguments and makes
// the files they name.
struct RefusalRow {
  const char *name;
  std::string host;
  std::function<void(Arguments &, const Scratch &)> set;
  // 2 is expected where the options themselves do not fit together, 1 where a file, a folder or a
  // password is at fault.
  int status;
  std::string message; // part of it
};

// A row's setting: the user admin, whose password file holds this text.
std::function<void(Arguments &, const Scratch &)>
passwordFileOf(std::string text, mode_t mode) {
  // Written when the row runs, not when the table is built, because the scratch folder does not
  // exist until then. The text is held by the closure itself.
  return [text = std::move(text), mode](Arguments &a, const Scratch &s) {
    a.user = "admin";
    a.passwordFile = s.write("password", text, mode);
  };
}

// What serve refuses to start with, and why.
TEST(OnvifService, RefusesToStartWithoutAUserOffLoopbackOrOverUnsafeFiles) {
  const RefusalRow rows[] = {
      {"any address without a user", "0.0.0.0",
       [](Arguments &, const Scratch &) {}, 2, "needs a user"},
      {"a password file that others may read", "127.0.0.1",
       passwordFileOf("secret\n", 0644), 1, "password"},
      {"a users file that others may read", "0.0.0.0",
       [](Arguments &a, const Scratch &s) {
         // 0604 leaves the group out and lets others read, so a check of the group's bits alone
         // would miss it.
         a.usersFile = s.write("users", "admin:secret\n", 0604);
       },
       1, "users"},
      {"a password file its group may read", "127.0.0.1",
       passwordFileOf("secret\n", 0640), 1,
       "its group or others may read or change it"},
      {"a password file reached through a symlink", "127.0.0.1",
       [](Arguments &a, const Scratch &s) {
         a.user = "admin";
         a.passwordFile = s.file("link");
         // The file behind the link is private, which leaves the link as the one reason to refuse.
         symlink(s.write("password", "secret\n", 0600).c_str(),
                 a.passwordFile.c_str());
       },
       1, "link: a symlink; refused"},
      {"a password file in a folder others may write", "127.0.0.1",
       [](Arguments &a, const Scratch &s) {
         a.user = "admin";
         // The sticky bit does not help when it is the file's own folder that others may write.
         a.passwordFile = s.inFolder("shared", 01777, "secret\n");
       },
       1, "others may write its folder"},
      {"a password file in a folder its group may write", "127.0.0.1",
       [](Arguments &a, const Scratch &s) {
         a.user = "admin";
         a.passwordFile = s.inFolder("team", 0770, "secret\n");
       },
       1, "others may write its folder"},
      {"a password file reached through a symlinked folder", "127.0.0.1",
       [](Arguments &a, const Scratch &s) {
         a.user = "admin";
         // The real folder and its file would both pass; the link put in the path is what is
         // refused.
         s.inFolder("real", 0700, "secret\n");
         symlink(s.file("real").c_str(), s.file("link").c_str());
         a.passwordFile = s.file("link/password");
       },
       1, "/link, which may be pointed elsewhere; refused"},
      {"a password file below a folder others may write", "127.0.0.1",
       [](Arguments &a, const Scratch &s) {
         a.user = "admin";
         // Made by hand since inFolder makes one level, and opened to everyone last. The file's
         // own folder stays at 0700, so the refusal has to come from the one above it.
         mkdir(s.file("open").c_str(), 0700);
         a.passwordFile = s.inFolder("open/own", 0700, "secret\n");
         chmod(s.file("open").c_str(), 0777);
       },
       1, "others may write the folder on its way"},
      {"a password file that is a named pipe", "127.0.0.1",
       [](Arguments &a, const Scratch &s) {
         a.user = "admin";
         a.passwordFile = s.fifo("password");
       },
       1, "password: not a regular file"},
      {"a users file that is a named pipe", "0.0.0.0",
       [](Arguments &a, const Scratch &s) { a.usersFile = s.fifo("users"); }, 1,
       "users: not a regular file"},
      {"a users file with an empty password", "0.0.0.0",
       [](Arguments &a, const Scratch &s) {
         // The first user is in order and the second is not, so the check has to go past the first
         // line.
         a.usersFile = s.write("users", "admin:secret\nguest:\n", 0600);
       },
       1, "user guest has an empty password"},
      {"a password file whose first line is empty", "127.0.0.1",
       passwordFileOf("\nsecret\n", 0600), 1,
       "password: the password is empty"},
      {"an empty password in the environment", "127.0.0.1",
       [](Arguments &a, const Scratch &) {
         a.user = "admin";
         // Set but empty, which is a different case from the variable being absent; the row for a
         // password that is nowhere covers that one.
         setenv(kPasswordVariable, "", 1);
       },
       1, "holds no password"},
      {"a state file that is a named pipe", "127.0.0.1",
       [](Arguments &a, const Scratch &s) { a.stateFile = s.fifo("state"); }, 1,
       "state: not a regular file"},
      {"a state file that is a folder", "127.0.0.1",
       [](Arguments &a, const Scratch &s) { a.stateFile = s.file(""); }, 1,
       "not a regular file"},
      {"a user whose password is nowhere", "127.0.0.1",
       [](Arguments &a, const Scratch &) { a.user = "admin"; }, 1,
       kPasswordVariable},
      {"a state file in a folder that cannot be made", "127.0.0.1",
       [](Arguments &a, const Scratch &s) {
         // A path below a plain file: no folder can be made there whatever rights the test runs
         // with, so the row holds for root too.
         a.stateFile = s.write("plain", "", 0600) + "/onvif.state";
       },
       1, "plain"},
  };
  for (const RefusalRow &row : rows) {
    // The environment belongs to the whole process, so a value set by one row would otherwise
    // reach the rows after it.
    unsetenv(kPasswordVariable);
    Scratch scratch;
    Arguments arguments;
    arguments.enabled = true;
    arguments.discovery = false;
    // The folder "state" does not exist yet. The row's own setting comes after this and may
    // replace the path.
    arguments.stateFile = scratch.file("state/onvif.state");
    row.set(arguments, scratch);
    const hostcore::Capabilities caps = documentOf();
    std::ostringstream report;
    std::string error;
    int status = 0;
    EXPECT_EQ(
        makeService(arguments, {row.host, {1}, caps}, report, error, status),
        nullptr)
        << row.name;
    EXPECT_EQ(status, row.status) << row.name;
    EXPECT_NE(error.find(row.message), std::string::npos)
        << row.name << ": " << error;
  }
  // The last rows may change, so the variable is cleared for the tests that run afterwards as
  // well.
  unsetenv(kPasswordVariable);
}

// A corrupt state file is set aside and said so; the device starts anew
// and keeps its new identity from then on.
TEST(OnvifService, SetsACorruptStateFileAsideAndSaysSo) {
  Scratch scratch;
  Arguments arguments;
  arguments.enabled = true;
  arguments.discovery = false;
  // The mode is private, so the content is the one thing wrong with the file.
  arguments.stateFile = scratch.write("onvif.state", "not a state\n", 0600);
  const hostcore::Capabilities caps = documentOf();
  std::ostringstream report;
  std::string error;
  int status = 0;
  // The service is a temporary and is gone at the end of this statement, so the file is read below
  // after its owner has finished.
  ASSERT_NE(
      makeService(arguments, {"127.0.0.1", {1}, caps}, report, error, status),
      nullptr)
      << error;
  EXPECT_NE(report.str().find("set aside"), std::string::npos) << report.str();
  // The same path as before: a new state file has to stand where the corrupt one was, beginning
  // with its header line.
  std::ifstream saved(arguments.stateFile);
  std::string first;
  std::getline(saved, first);
  EXPECT_EQ(first, "psp-onvif-state 1");
}

} // namespace
} // namespace onvifhost
