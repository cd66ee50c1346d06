// The bench host's parts: line settings, the capabilities document, command
// parsing and checking, the words for frames, and the session's safety rule
// over a recording sink.
#include "capabilities.h"
#include "commands.h"
#include "driver_loader.h"
#include "frame_vocabulary.h"
#include "serial_port.h"
#include "session.h"

#include "capabilities_cases.h"
#include "hex_bytes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace hostcore {
// Failing rows name the effect.
void PrintTo(Effect effect, std::ostream *out) {
  *out << (effect == Effect::Starts
               ? "Starts"
               : (effect == Effect::Ends ? "Ends" : "Keeps"));
}
} // namespace hostcore

namespace {

using namespace hostcore;
using platform::LineSettings;
using platform::parseLineSettings;

// One column serves both outcomes: a row that parses holds the four settings joined by spaces, and
// a row that fails holds the error text after the quoted input.
struct LineCase {
  const char *text;
  const char *parsed; // "baud data parity stop", or the error's tail
};

TEST(LineSettings, Table) {
  const LineCase cases[] = {
      {"4800,8N1", "4800 8 N 1"},
      {"9600,7E2", "9600 7 E 2"},
      {"115200,5o1", "115200 5 O 1"},
      {"4800", "expected BAUD,DPS such as 4800,8N1"},
      {",8N1", "expected BAUD,DPS such as 4800,8N1"},
      {"48x0,8N1", "the baud rate is not a number"},
      {"4800,8N", "expected data bits, parity and stop bits such as 8N1"},
      {"4800,9N1", "data bits must be 5 to 8"},
      {"4800,8X1", "parity must be N, E or O"},
      {"4800,8N3", "stop bits must be 1 or 2"},
  };
  // Rebuilding one string per row lets a single comparison cover both kinds of row, and a setting
  // that is wrongly accepted shows up as a mismatch too. The row 115200,5o1 must give 5 O 1, so a
  // lower-case parity letter is read and stored in upper case.
  for (const LineCase &c : cases) {
    LineSettings s;
    std::string error;
    std::string got;
    // The error has to contain a closing quote, a colon and a space, since the three characters
    // skipped here are exactly those. Without them find gives npos, which wraps to 2 when 3 is
    // added, and the comparison then fails on a wrongly cut text.
    if (parseLineSettings(c.text, s, error))
      got = std::to_string(s.baud) + " " + std::to_string(s.dataBits) + " " +
            s.parity + " " + std::to_string(s.stopBits);
    else
      got = error.substr(error.find("': ") + 3);
    EXPECT_EQ(got, c.parsed) << c.text;
  }
}

// The document of the driver under test, through the loader.
const Capabilities &driverCaps() {
  // These statics last until the program ends and are filled once, by the initialiser of loaded,
  // so all tests that parse commands share one document. The driver and caps come first because
  // that initialiser uses both.
  static Driver driver;
  static Capabilities caps;
  static bool loaded = [] {
    std::string error;
    // The && matters: the entry points are called only after the load has succeeded.
    return driver.load(PSP_DRIVER_PATH, error) &&
           parseCapabilities(driver.api().getCapabilities(nullptr), caps,
                             error);
  }();
  // Checked on each call, not just the first, so a failed load marks every test that asks for the
  // document. Such a test goes on with whatever caps holds.
  EXPECT_TRUE(loaded);
  return caps;
}

// The same table runs against XmlLite in the Windows build
// (tests/windows/capabilities_test.cpp).
TEST(Capabilities, EveryDocumentOfTheTableReadsAsItShould) {
  // A driver of its own, because the table needs the raw document text and driverCaps gives only
  // the parsed form.
  Driver driver;
  std::string error;
  ASSERT_TRUE(driver.load(PSP_DRIVER_PATH, error)) << error;
  for (const std::string &failure :
       capabilities_cases::run(driver.api().getCapabilities(nullptr)))
    ADD_FAILURE() << failure;
}

// Flattens commands to text so a whole script is compared at once. The id follows the third number
// with no separator, so tap CLOSE_MENU reads tap(0,0,0CLOSE_MENU), and each entry ends in a space.
std::string describe(const std::vector<Command> &commands) {
  std::string out;
  for (const Command &c : commands)
    out += c.where + " " + commandName(c.op) + "(" + std::to_string(c.a) + "," +
           std::to_string(c.b) + "," + std::to_string(c.c) + c.id + ") ";
  return out;
}

// Each line gets its own newline, so an empty list gives an empty string and comparing with ""
// means no errors.
std::string joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines)
    out += l + "\n";
  return out;
}

// The values sit on the accepted edges: both ends of a signed 32-bit number, camera 256 and a wait
// of 0. Comment and blank lines yield no command but still count, which is why the first command
// is reported as s:3.
TEST(Commands, ScriptWithCommentsBlankLinesAndLimits) {
  std::vector<std::string> errors;
  const auto commands =
      parseScript("# a comment\n"
                  "\n"
                  "  move -2147483648 2147483647 0   # limits of 32 bits\n"
                  "tap CLOSE_MENU\n"
                  "camera 256\n"
                  "wait 0\n",
                  "s", driverCaps(), errors);
  EXPECT_EQ(joined(errors), "");
  EXPECT_EQ(describe(commands),
            "s:3 move(-2147483648,2147483647,0) s:4 tap(0,0,0CLOSE_MENU) "
            "s:5 camera(256,0,0) s:6 wait(0,0,0) ");
}

// One bad line does not end the parse: nine lines fail for nine separate reasons and each is
// reported under its own number. 2147483648 is one more than a signed 32-bit number holds, and
// Stop fails where stop passes because command names are matched by case.
TEST(Commands, EveryErrorOfAScriptByLine) {
  std::vector<std::string> errors;
  const auto commands = parseScript("move 1 2\n"
                                    "move 1 2 2147483648\n"
                                    "focus +\n"
                                    "goto 256\n"
                                    "set 0\n"
                                    "press aux1\n"
                                    "wait -1\n"
                                    "camera 0\n"
                                    "Stop\n"
                                    "stop\n",
                                    "s", driverCaps(), errors);
  EXPECT_EQ(
      joined(errors),
      "s:1: move takes 3 argument(s), not 2 (usage: move PAN TILT ZOOM)\n"
      "s:2: bad number '2147483648' for move (usage: move PAN TILT ZOOM)\n"
      "s:3: bad number '+' for focus (usage: focus N)\n"
      "s:4: preset 256 is outside the driver's range 1-255\n"
      "s:5: preset 0 is outside the driver's range 1-255\n"
      "s:6: the driver declares no button 'aux1'\n"
      "s:7: wait needs a number of 0 or more, not -1\n"
      "s:8: address 0 is outside 1..256\n"
      "s:9: unknown command 'Stop'\n");
  EXPECT_EQ(commands.size(), 1u); // the last line
}

// With no lines to count, a command is placed by the position of its own word, from 1. Here move
// is argument 1 and takes 2 to 4, wait is 5 and takes 6, so stop is 7.
TEST(Commands, ArgumentsAreASequenceOfCommands) {
  std::vector<std::string> errors;
  auto commands = parseArguments(
      {"move", "1200", "-40", "0", "wait", "10", "stop"}, driverCaps(), errors);
  EXPECT_EQ(joined(errors), "");
  EXPECT_EQ(describe(commands), "argument 1 move(1200,-40,0) argument 5 "
                                "wait(10,0,0) argument 7 stop(0,0,0) ");
  // The expectations above do not end the test, so errors left by the first parse would otherwise
  // mix with those of the second.
  errors.clear();
  // goto uses up arguments 1 and 2, so move is argument 3 and finds one number where it needs
  // three.
  commands = parseArguments({"goto", "5", "move", "1"}, driverCaps(), errors);
  EXPECT_EQ(joined(errors), "argument 3: move needs 3 argument(s) (usage: "
                            "move PAN TILT ZOOM)\n");
}

// Raw frames as on the wire (what `send` puts on the line), with what they
// leave the camera doing: the driver's own frames, and frames it never
// sends that the rule must still place.
TEST(FrameVocabulary, EffectOfEveryKindOfRawFrame) {
  struct Row {
    const char *frame;
    Effect effect;
  };
  // The third and fourth bytes decide. If both are 00 the frame ends motion, whatever the speed
  // bytes hold. An odd fourth byte, such as 07, 09 or the unknown 05, keeps the motion as it was.
  // The other rows start motion, even with opposite directions set (06). The last byte is the XOR
  // of the seven before it: for the all-stop, A0 xor AF is 0F.
  const Row rows[] = {
      {"A0 00 00 00 00 00 AF 0F", Effect::Ends},   // all-stop
      {"A0 00 00 12 1C 06 AF 07", Effect::Starts}, // pan right, tilt down
      {"A0 00 00 20 00 00 AF 2F", Effect::Starts}, // zoom tele
      {"A0 00 02 00 00 00 AF 0D", Effect::Starts}, // focus near
      {"A0 00 04 00 00 00 AF 0B", Effect::Starts}, // iris open
      {"A0 00 00 02 00 00 AF 0D", Effect::Starts}, // pan right at code 0
      {"A0 00 00 07 00 5F AF 57", Effect::Keeps},  // go to preset 95
      {"A0 00 00 03 00 5F AF 53", Effect::Keeps},  // set preset 95
      {"A0 00 00 09 00 01 AF 07", Effect::Keeps},  // set aux 1
      {"A0 00 00 0B 00 01 AF 05", Effect::Keeps},  // clear aux 1
      {"A0 00 00 00 10 10 AF 0F", Effect::Ends},   // speeds, no direction
      {"A0 00 00 00 3F 00 AF 30", Effect::Ends},   // a pan speed alone
      {"A0 00 10 00 00 00 AF 1F", Effect::Starts}, // data 1 bit 0x10
      {"A0 00 80 00 00 00 AF 8F", Effect::Starts}, // data 1 bit 0x80
      {"A0 00 00 80 00 00 AF 8F", Effect::Starts}, // data 2 bit 0x80
      {"A0 00 00 06 10 00 AF 19", Effect::Starts}, // pan right and left
      {"A0 00 00 05 00 01 AF 0B", Effect::Keeps},  // an unknown extended
  };
  for (const Row &row : rows) {
    const std::vector<std::uint8_t> bytes = hexBytes(row.frame);
    // rawEffectOf gets a pointer and no length, so a mistyped row must stop here before it is read
    // as a full frame.
    ASSERT_EQ(bytes.size(), kFrameSize) << row.frame;
    EXPECT_EQ(rawEffectOf(bytes.data()), row.effect) << row.frame;
  }
}

TEST(FrameVocabulary, WritesBytesAsOnTheWire) {
  const std::vector<std::uint8_t> aux = hexBytes("A0 00 00 09 00 01 AF 07");
  EXPECT_EQ(hexOf(aux.data(), aux.size()), "A0 00 00 09 00 01 AF 07");
  EXPECT_EQ(meaningOf(aux.data()), "set aux 1");
  // A null pointer is accepted when the count is 0, and gives an empty string.
  EXPECT_EQ(hexOf(nullptr, 0), "");
}

// Records what went out; fails from the given frame on, as a line that is
// unplugged would.
class RecordingSink : public FrameSink {
public:
  // failAt is the number of frames that still go out, so 1 makes the second fail. The default is
  // never exceeded, which gives a line that does not fail.
  explicit RecordingSink(std::size_t failAt = SIZE_MAX) : failAt_(failAt) {}
  bool send(const std::uint8_t *bytes, std::size_t count,
            std::string &error) override {
    // Failed attempts count too, so once the line has gone it stays gone for later sends, the
    // all-stop included.
    if (++attempts_ > failAt_) {
      error = "line gone";
      return false;
    }
    frames += hexOf(bytes, count) + "\n";
    return true;
  }
  // Holds only the frames that went out, one per line in hex; a failed send adds nothing.
  std::string frames;

private:
  std::size_t failAt_;
  std::size_t attempts_ = 0;
};

// Builds a command as the parser would leave it, without the parser's checks. The where text is
// what Session puts in front of a refusal, hence the "test: " in the reasons expected below.
Command command(Op op, std::int32_t a = 0, std::int32_t b = 0,
                std::int32_t c = 0, const char *id = "") {
  Command cmd;
  cmd.op = op;
  cmd.a = a;
  cmd.b = b;
  cmd.c = c;
  cmd.id = id;
  cmd.where = "test";
  return cmd;
}

struct SafetyCase {
  const char *name;
  std::vector<Command> commands;
  // Empty when no camera was left moving; otherwise one all-stop frame for each camera that was,
  // in the sink's line format.
  const char *stops; // the frames stopAll sends
};

TEST(Session, TheAllStopGoesToEveryCameraLeftMoving) {
  static Driver driver;
  std::string error;
  ASSERT_TRUE(driver.load(PSP_DRIVER_PATH, error)) << error;
  // The second byte of a frame is the camera address less one: 00 for camera 1 and 06 for camera
  // 7. In the last row cameras 1 and 7 are left moving while 9 starts and ends its focus, so two
  // stops are due. Going back to camera 1 at the end shows that stopAll is not limited to the
  // selected camera.
  const SafetyCase cases[] = {
      {"nothing moved", {command(Op::Goto, 3)}, ""},
      {"a move", {command(Op::Move, 1, 0, 0)}, "A0 00 00 00 00 00 AF 0F\n"},
      {"a move then stop", {command(Op::Move, 1, 0, 0), command(Op::Stop)}, ""},
      {"a zero move is the stop",
       {command(Op::Move, 1, 0, 0), command(Op::Move, 0, 0, 0)},
       ""},
      {"a lens action", {command(Op::Iris, -1)}, "A0 00 00 00 00 00 AF 0F\n"},
      {"a keypad step ends stopped", {command(Op::Tap, 0, 0, 0, "EAST")}, ""},
      {"presets and aux do not end motion",
       {command(Op::Focus, 1), command(Op::Set, 2),
        command(Op::Press, 0, 0, 0, "AUX2")},
       "A0 00 00 00 00 00 AF 0F\n"},
      {"each camera on its own",
       {command(Op::Move, 0, 1, 0), command(Op::Camera, 7),
        command(Op::Move, 0, 0, -1), command(Op::Camera, 9),
        command(Op::Focus, 1), command(Op::Focus, 0), command(Op::Camera, 1)},
       "A0 00 00 00 00 00 AF 0F\nA0 06 00 00 00 00 AF 09\n"},
  };
  for (const SafetyCase &c : cases) {
    // A new sink and session for each row, so that no motion noted in one row calls for a stop in
    // the next.
    RecordingSink sink;
    Session session(driver.api(), sink);
    ASSERT_TRUE(session.selectAddress(1, error));
    for (const Command &cmd : c.commands)
      EXPECT_EQ(session.run(cmd).status, Status::Done) << c.name;
    // The commands have sent frames of their own, among them the stops of some rows, so only what
    // follows this mark belongs to stopAll.
    const std::size_t before = sink.frames.size();
    EXPECT_TRUE(session.stopAll(error)) << c.name;
    EXPECT_EQ(sink.frames.substr(before), c.stops) << c.name;
  }
}

TEST(Session, AFailedLineSendsNothingMoreAndSaysSo) {
  static Driver driver;
  std::string error;
  ASSERT_TRUE(driver.load(PSP_DRIVER_PATH, error)) << error;
  RecordingSink sink(1); // the second frame fails
  Session session(driver.api(), sink);
  std::vector<std::string> seen;
  // The callback should see the same frames as the sink: the one that went out, and not the one
  // that failed.
  session.onFrame = [&](const SentFrame &f) {
    seen.push_back(hexOf(f.bytes, f.count));
  };
  ASSERT_TRUE(session.selectAddress(1, error));
  EXPECT_EQ(session.run(command(Op::Move, 100, 0, 0)).status, Status::Done);
  // A two-frame keypad step: the first frame fails, the second is not tried.
  const Answer tap = session.run(command(Op::Tap, 0, 0, 0, "NORTH"));
  EXPECT_EQ(tap.status, Status::LineLost);
  EXPECT_EQ(tap.reason, "line gone");
  // The move did go out, so camera 1 still counts as moving and stopAll has to try. Its frame
  // fails as well, and the error names the camera that may still be moving.
  EXPECT_FALSE(session.stopAll(error));
  EXPECT_EQ(error, "could not send the all-stop frame to camera 1: line gone");
  EXPECT_EQ(sink.frames, "A0 00 00 02 11 00 AF 1C\n");
  EXPECT_EQ(seen, std::vector<std::string>{"A0 00 00 02 11 00 AF 1C"});
}

TEST(Session, DriverRefusalIsAnErrorWithTheCommand) {
  static Driver driver;
  std::string error;
  ASSERT_TRUE(driver.load(PSP_DRIVER_PATH, error)) << error;
  RecordingSink sink;
  Session session(driver.api(), sink);
  ASSERT_TRUE(session.selectAddress(1, error));
  // The two refusals differ by code: 5 is no command of the driver (-1), while 102 is one but does
  // not take the value 300 (-2).
  const Answer unknown = session.run(command(Op::Exec, 5, 1));
  EXPECT_EQ(unknown.status, Status::Refused);
  EXPECT_EQ(unknown.reason,
            "test: the driver refused it: command not recognised (-1)");
  const Answer outside = session.run(command(Op::Exec, 102, 300));
  EXPECT_EQ(outside.status, Status::Refused);
  EXPECT_EQ(outside.reason,
            "test: the driver refused it: value out of range (-2)");
  // A refused command must leave nothing on the line.
  EXPECT_EQ(sink.frames, "");
}

} // namespace
