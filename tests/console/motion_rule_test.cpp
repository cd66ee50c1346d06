// One motion rule for the bench session's safety rule and the console's
// watchdog: the frames they once read differently, each sent by a driver
// that sends what it is told, and the all-stop frame each host then owes.
#include "console.h"
#include "frame_vocabulary.h"
#include "session.h"

#include "hex_bytes.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

using hostcore::Motion;
using std::chrono::milliseconds;

const char *const kStop = "A0 00 00 00 00 00 AF 0F";
const char *const kPanRight = "A0 00 00 02 1C 00 AF 11";

// The driver never sends most of the frames below, so a stand-in does: a
// button's press sends the frame its id spells in hex, and a move sends the
// pan right or, for zeros, the all-stop frame.
struct ReplayCamera {
  void *context;
  SendCallback send;
  void emit(const std::string &hex) const {
    const std::vector<std::uint8_t> bytes = hexBytes(hex);
    send(context, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
};

// Frames the console once read differently from the session, each with
// what it leaves the camera doing. Each is also a button of the stand-in's
// document, so that the console takes its id.
struct Row {
  const char *frame;
  Motion motion;
  const char *what;
};
const Row kRows[] = {
    {"A0 00 00 00 10 10 AF 0F", Motion::Stopped, "speeds, no direction"},
    {"A0 00 00 00 3F 00 AF 30", Motion::Stopped, "a pan speed alone"},
    {"A0 00 10 00 00 00 AF 1F", Motion::Moving, "data 1 bit 0x10"},
    {"A0 00 80 00 00 00 AF 8F", Motion::Moving, "data 1 bit 0x80"},
    {"A0 00 00 80 00 00 AF 8F", Motion::Moving, "data 2 bit 0x80"},
    {"A0 00 00 06 10 00 AF 19", Motion::Moving, "pan right and left"},
    {"A0 00 00 05 00 01 AF 0B", Motion::Unchanged, "an unknown extended"},
    // The driver's own.
    {"A0 00 00 00 00 00 AF 0F", Motion::Stopped, "all-stop"},
    {"A0 00 00 12 1C 06 AF 07", Motion::Moving, "pan right, tilt down"},
    {"A0 00 02 00 00 00 AF 0D", Motion::Moving, "focus near"},
    {"A0 00 00 09 00 01 AF 07", Motion::Unchanged, "set aux 1"},
    {"A0 00 00 07 00 5F AF 57", Motion::Unchanged, "go to preset 95"},
};

const char *replayDocument() {
  static const std::string document = [] {
    std::string text = "<caps><presetRange>1-255</presetRange>";
    for (const Row &row : kRows)
      text += std::string("<element type='button' id='") + row.frame +
              "' pos='0,0'/>";
    return text + "</caps>";
  }();
  return document.c_str();
}

ReplayCamera &replay(DriverInstance *instance) {
  return *static_cast<ReplayCamera *>(static_cast<void *>(instance));
}

hostcore::DriverApi replayDriver() {
  hostcore::DriverApi api{};
  api.init = [](void *context, void *, const char *, SendCallback send,
                void *) noexcept {
    return static_cast<DriverInstance *>(
        static_cast<void *>(new (std::nothrow) ReplayCamera{context, send}));
  };
  api.release = [](DriverInstance *instance) noexcept {
    delete &replay(instance);
  };
  api.movePtz = [](DriverInstance *instance, std::int32_t pan, std::int32_t,
                   std::int32_t) noexcept -> std::int32_t {
    replay(instance).emit(pan != 0 ? kPanRight : kStop);
    return ZEVDLL_OK;
  };
  api.handleEvent = [](DriverInstance *instance, const char *id,
                       const char *) noexcept { replay(instance).emit(id); };
  api.getCapabilities = [](const char *) noexcept { return replayDocument(); };
  return api;
}

// The wire of either host: what went out, and from whom in the console.
class Wire final : public hostcore::FrameSink, public console::Listener {
public:
  bool send(const std::uint8_t *bytes, std::size_t count,
            std::string & /*error*/) override {
    frames.push_back(hostcore::hexOf(bytes, count));
    return true;
  }
  void frameSent(int /*camera*/, const console::Frame &frame,
                 const std::string & /*meaning*/,
                 const std::string &source) override {
    if (source == "watchdog")
      watchdogStops.push_back(hostcore::hexOf(frame));
  }
  void answered(console::Ticket /*ticket*/,
                const console::Answer & /*answer*/) override {}

  std::vector<std::string> frames;
  std::vector<std::string> watchdogStops;
};

hostcore::Command command(hostcore::Op op, std::int32_t pan = 0,
                          const char *id = "") {
  hostcore::Command c;
  c.op = op;
  c.a = pan;
  c.id = id;
  c.where = "test";
  return c;
}

// The stops the session's safety rule sends after the frame, sent from rest
// or after a move.
std::vector<std::string> sessionStops(const char *frame, bool afterMove) {
  const hostcore::DriverApi api = replayDriver();
  Wire wire;
  hostcore::Session session(api, wire);
  std::string error;
  EXPECT_TRUE(session.selectAddress(1, error));
  if (afterMove)
    session.run(command(hostcore::Op::Move, 1200), error);
  session.run(command(hostcore::Op::Press, 0, frame), error);
  const std::size_t before = wire.frames.size();
  EXPECT_TRUE(session.stopAll(error)) << error;
  return {wire.frames.begin() + static_cast<std::ptrdiff_t>(before),
          wire.frames.end()};
}

// The stops the console's watchdog sends once the page goes quiet after the
// frame, sent from rest or after a move.
std::vector<std::string> watchdogStops(const char *frame, bool afterMove) {
  const hostcore::DriverApi api = replayDriver();
  Wire wire;
  console::Console console(api, wire, {1});
  const console::Clock::time_point zero{};
  if (afterMove)
    console.move(1, 1200, 0, 0, zero);
  console.event(1, frame, "press", zero + milliseconds(100));
  for (int ms = 0; ms <= 5000; ms += 10)
    while (const auto request = console.due(zero + milliseconds(ms)))
      console.written(*request);
  return wire.watchdogStops;
}

TEST(MotionRule, TheSessionAndTheWatchdogStopTheSameFrames) {
  const std::vector<std::string> none;
  const std::vector<std::string> stop{kStop};
  for (const Row &row : kRows) {
    // A camera that may be moving is owed the all-stop frame.
    const auto &fromRest = row.motion == Motion::Moving ? stop : none;
    const auto &afterMove = row.motion == Motion::Stopped ? none : stop;
    EXPECT_EQ(sessionStops(row.frame, false), fromRest) << row.what;
    EXPECT_EQ(sessionStops(row.frame, true), afterMove) << row.what;
    EXPECT_EQ(watchdogStops(row.frame, false), fromRest) << row.what;
    EXPECT_EQ(watchdogStops(row.frame, true), afterMove) << row.what;
  }
}

} // namespace
