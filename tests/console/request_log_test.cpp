// The log of what was sent: a held move as two lines, whatever ends it.
#include "request_log.h"

#include "hex_bytes.h"
#include "tool_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace console {
namespace {

using std::chrono::milliseconds;

// The last byte of each frame is the XOR of the seven before it: A0, 02, 2F and AF give 22.
// Changing a speed or an address means working it out again. 2F is 47 in decimal, the speed the
// expected lines print.
constexpr const char *kPanRight47 = "A0 00 00 02 2F 00 AF 22";
constexpr const char *kPanRight28 = "A0 00 00 02 1C 00 AF 11";
constexpr const char *kStop = "A0 00 00 00 00 00 AF 0F";
constexpr const char *kGoto3 = "A0 00 00 07 00 03 AF 0B";
constexpr const char *kCamera2Right = "A0 01 00 02 2F 00 AF 23";
constexpr const char *kCamera2Stop = "A0 01 00 00 00 00 AF 0E";
constexpr const char *kPage = "page from 192.0.2.7";

// What each request sends and who asked, at a time after the start.
struct Sent {
  int ms;
  const char *frame;
  const char *who = kPage;
};

// The copy is not bounded by the frame's length, so the hex must spell no more bytes than a Frame
// holds; a shorter one would leave zeros at the end.
Frame frameOf(const char *hex) {
  const std::vector<std::uint8_t> bytes = hexBytes(hex);
  Frame frame{};
  std::copy(bytes.begin(), bytes.end(), frame.begin());
  return frame;
}

// The kind the console gives a request of that frame.
TransmissionKind kindOf(std::string_view frame) {
  // The comparison is by text, and whatever is not listed here counts as a Move, so a new constant
  // that is not a move needs its own case.
  if (frame == kStop || frame == kCamera2Stop)
    return TransmissionKind::Stop;
  return frame == kGoto3 ? TransmissionKind::Ordered : TransmissionKind::Move;
}

// Plays the requests in order into a fresh log and splits what it wrote into lines. Times count
// from a fixed start, not the running clock, so the durations in the expected lines are exact.
std::vector<std::string> logOf(const std::vector<Sent> &sent) {
  std::ostringstream out;
  common::Log log(out, common::LogLevel::Info, common::LogStyle::Journal);
  RequestLog requests(log);
  const Clock::time_point start{};
  for (const Sent &each : sent) {
    Transmission request;
    // Byte 1 holds the address on the wire, one less than the camera's number: 00 is camera 1 and
    // 01 camera 2.
    request.camera = common::configuredAddress(frameOf(each.frame)[1]);
    request.kind = kindOf(each.frame);
    request.frames = {frameOf(each.frame)};
    requests.written(request, each.who, start + milliseconds(each.ms));
  }
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A move held for 4 s by its renewals every 200 ms.
std::vector<Sent> held(const char *who = kPage) {
  // The loop's last pass is at 3800 ms, so it makes 20 requests: one that starts the move and 19
  // renewals.
  std::vector<Sent> sent;
  for (int ms = 0; ms < 4000; ms += 200)
    sent.push_back({ms, kPanRight47, who});
  return sent;
}

std::vector<Sent> operator+(std::vector<Sent> a, const std::vector<Sent> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RequestLogTest, AHeldMoveIsOneLineWhenItStartsAndOneWhenItEnds) {
  // Camera 2 starts at 0 ms, renews at 200 and stops at 400, hence 0.40 s and 1 renewal; camera
  // 1's requests in between leave its move held.
  const std::string kCamera2Ended = "<6>camera 2: page from 192.0.2.7: pan "
                                    "right 47 ended after 0.40 s, 1 renewal, "
                                    "by stop (shutdown)";
  // The same sender's move at another speed is a renewal: in the watchdog row the pan right 28 at
  // 4000 ms is the 20th, and the end's line names it as the last. Another sender's move ends the
  // held one and starts its own.
  const struct {
    const char *name;
    std::vector<Sent> sent;
    std::vector<std::string> lines;
  } cases[] = {
      {"stopped by its page",
       held() + std::vector<Sent>{{4000, kStop}},
       {"<6>camera 1: page from 192.0.2.7: pan right 47, held",
        "<6>camera 1: page from 192.0.2.7: pan right 47 ended after 4.00 s, 19 "
        "renewals, by stop (page from 192.0.2.7)"}},
      {"ended by the watchdog, slower at the end",
       held() +
           std::vector<Sent>{{4000, kPanRight28}, {4700, kStop, "watchdog"}},
       {"<6>camera 1: page from 192.0.2.7: pan right 47, held",
        "<6>camera 1: page from 192.0.2.7: pan right 47 ended after 4.70 s, 20 "
        "renewals (the last pan right 28), by stop (watchdog)"}},
      {"taken over by an ONVIF client",
       std::vector<Sent>{{0, kPanRight47},
                         {150, kPanRight28, "onvif operator from 192.0.2.9"}},
       {"<6>camera 1: page from 192.0.2.7: pan right 47, held",
        "<6>camera 1: page from 192.0.2.7: pan right 47 ended after 0.15 s, 0 "
        "renewals, by pan right 28 (onvif operator from 192.0.2.9)",
        "<6>camera 1: onvif operator from 192.0.2.9: pan right 28, held"}},
      {"a preset ends it, and is said in the end's line",
       std::vector<Sent>{{0, kPanRight47}, {200, kPanRight47}, {300, kGoto3}},
       {"<6>camera 1: page from 192.0.2.7: pan right 47, held",
        "<6>camera 1: page from 192.0.2.7: pan right 47 ended after 0.30 s, 1 "
        "renewal, by go to preset 3 (page from 192.0.2.7)"}},
      {"other requests are a line each; cameras are apart",
       std::vector<Sent>{{0, kCamera2Right},
                         {100, kGoto3},
                         {150, kStop},
                         {200, kCamera2Right},
                         {400, kStop, "shutdown"},
                         {400, kCamera2Stop, "shutdown"}},
       {"<6>camera 2: page from 192.0.2.7: pan right 47, held",
        "<6>camera 1: page from 192.0.2.7: go to preset 3",
        "<6>camera 1: page from 192.0.2.7: stop", "<6>camera 1: shutdown: stop",
        kCamera2Ended}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(logOf(c.sent), c.lines) << c.name;
}

} // namespace
} // namespace console
