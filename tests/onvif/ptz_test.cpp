// The PTZ service over the linked driver: continuous moves and stops as
// clients write them, in the driver's host units and on the wire; their
// timeouts as the leases the host is to end them by; the node, its
// configuration and status; the auxiliary commands.
#include "onvif_fixture.h"

namespace onvif::testing {
namespace {

using std::chrono::milliseconds;

// Whatever is passed as rest follows the Velocity, which is where the callers put a Timeout.
// Leaving it out sends a move without one.
std::string move(int camera, const std::string &velocity,
                 const std::string &rest = "") {
  return ptz("ContinuousMove", "<tptz:ProfileToken>Profile_" +
                                   std::to_string(camera) +
                                   "</tptz:ProfileToken><tptz:Velocity>" +
                                   velocity + "</tptz:Velocity>" + rest);
}

// Addresses camera 1 only. Empty flags send neither PanTilt nor Zoom, which the service treats as
// a stop of everything, unlike two flags set to false.
std::string stop(const std::string &flags) {
  return ptz("Stop",
             "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>" + flags);
}

const char *const kPanRight = R"(<tt:PanTilt x="1" y="0"/>)";
const char *const kPanAndZoom = R"(<tt:PanTilt x="1" y="0"/><tt:Zoom x="1"/>)";

// The requests in before bring the device into a state and must succeed. The calls are those
// expected from request alone.
struct MoveCase {
  const char *name;
  std::vector<std::string> before;
  std::string request;
  std::vector<std::string> calls;
};

std::vector<MoveCase> moveCases() {
  const std::string ptzNs = kPtzNs;
  const std::string ttNs = kSchemaNs;
  // A driver call carries all the axes, so one the request leaves out is filled from what was last
  // sent: after pan -0.5, zoom 1 alone gives "move 1 -4000 0 1". When the result is zero on all of
  // them, the call is "stop 1" and not a move of zeros. The rows with foreign prefixes show that
  // elements are matched by namespace, and that Timeout may come before Velocity.
  return {
      {"full speed is the tables' top entries",
       {},
       move(1, R"(<tt:PanTilt x="1" y="-1"/>)"),
       {"move 1 8000 -4000 0"}},
      {"no prefixes, default namespaces, camera 2",
       {},
       soap("<ContinuousMove xmlns=\"" + ptzNs +
            "\"><ProfileToken>Profile_2</ProfileToken><Velocity><PanTilt "
            "xmlns=\"" +
            ttNs + R"(" x="0.5" y="0.25"/><Zoom xmlns=")" + ttNs +
            "\" x=\"-0.3\"/></Velocity><Timeout>PT0.5S</Timeout>"
            "</ContinuousMove>"),
       {"move 2 4000 1000 -1"}},
      {"other prefixes, Timeout before Velocity",
       {},
       "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + std::string(kEnvelopeNs) +
           "\"><SOAP-ENV:Body><ns1:ContinuousMove xmlns:ns1=\"" + ptzNs +
           "\" xmlns:ns2=\"" + ttNs +
           "\"><ns1:Timeout>PT1S</ns1:Timeout><ns1:ProfileToken>Profile_1"
           "</ns1:ProfileToken><ns1:Velocity><ns2:Zoom x=\"+0.5\" space=\""
           "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace\"/>"
           "</ns1:Velocity></ns1:ContinuousMove></SOAP-ENV:Body>"
           "</SOAP-ENV:Envelope>",
       {"move 1 0 0 1"}},
      {"zoom alone keeps pan and tilt",
       {move(1, R"(<tt:PanTilt x="-0.5" y="0"/>)")},
       move(1, R"(<tt:Zoom x="1"/>)"),
       {"move 1 -4000 0 1"}},
      {"zero pan and tilt stop them, zoom goes on",
       {move(1, kPanAndZoom)},
       move(1, R"(<tt:PanTilt x="0" y="0"/>)"),
       {"move 1 0 0 1"}},
      {"nothing left moving is the all-stop",
       {move(1, kPanRight)},
       move(1, R"(<tt:PanTilt x="0" y="0"/><tt:Zoom x="0"/>)"),
       {"stop 1"}},
      {"Stop without flags stops everything",
       {move(1, kPanAndZoom)},
       stop(""),
       {"stop 1"}},
      {"Stop of pan and tilt only",
       {move(1, kPanAndZoom)},
       stop("<tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>false</tptz:Zoom>"),
       {"move 1 0 0 1"}},
      {"Stop of zoom only, flags in the other order",
       {move(1, kPanAndZoom)},
       stop("<tptz:Zoom>1</tptz:Zoom><tptz:PanTilt>0</tptz:PanTilt>"),
       {"move 1 8000 0 0"}},
      {"Stop of neither sends nothing",
       {move(1, kPanAndZoom)},
       stop("<tptz:PanTilt>false</tptz:PanTilt><tptz:Zoom>false</tptz:Zoom>"),
       {}},
  };
}

TEST(PtzMotion, MovesAndStopsAsClientsWriteThem) {
  for (const MoveCase &row : moveCases()) {
    SCOPED_TRACE(row.name);
    Device device;
    // A failed preparation ends the test at once, since the rows after it would be compared from a
    // wrong state.
    for (const std::string &before : row.before)
      ASSERT_EQ(device.call("/onvif/ptz_service", before).status(), 200);
    // Forgets the preparing calls, so that the row lists only what its own request causes.
    device.backend.takeCalls();
    const Reply reply = device.call("/onvif/ptz_service", row.request);
    EXPECT_EQ(reply.status(), 200) << reply.fault();
    EXPECT_EQ(device.backend.takeCalls(), row.calls);
  }
}

TEST(PtzMotion, RefusedMovesSendNothing) {
  struct Row {
    const char *name;
    std::string request;
    std::string fault;
  };
  // Two kinds of refusal are kept apart: a value that cannot be read at all, such as "fast" or "5
  // seconds", is InvalidArgs, while one that reads well but is not allowed is InvalidArgVal with a
  // more exact subcode.
  const std::string badVelocity =
      "env:Sender ter:InvalidArgVal ter:InvalidVelocity";
  const std::string badTimeout =
      "env:Sender ter:InvalidArgVal ter:TimeoutNotSupported";
  // NaN has a row of its own because it is a valid XML float and compares false with every bound,
  // so a check for below -1 or above 1 would let it through. The timeouts lie outside the range of
  // 0.1 to 60 seconds on either side: 0.05 and 120.
  const Row rows[] = {
      {"unknown profile",
       ptz("ContinuousMove", "<tptz:ProfileToken>Profile_3</tptz:ProfileToken>"
                             "<tptz:Velocity/>"),
       "env:Sender ter:InvalidArgVal ter:NoProfile"},
      {"velocity beyond 1", move(1, R"(<tt:PanTilt x="1.5" y="0"/>)"),
       badVelocity},
      {"NaN velocity", move(1, R"(<tt:PanTilt x="NaN" y="0"/>)"), badVelocity},
      {"velocity not a number", move(1, R"(<tt:PanTilt x="fast" y="0"/>)"),
       "env:Sender ter:InvalidArgs"},
      {"a space the node does not have",
       move(1, "<tt:PanTilt x=\"1\" y=\"0\" space=\"http://www.onvif.org/ver10/"
               "tptz/PanTiltSpaces/VelocitySpaceDegrees\"/>"),
       "env:Sender ter:InvalidArgVal ter:SpaceNotSupported"},
      {"timeout below the range",
       move(1, kPanRight, "<tptz:Timeout>PT0.05S</tptz:Timeout>"), badTimeout},
      {"timeout above the range",
       move(1, kPanRight, "<tptz:Timeout>PT2M</tptz:Timeout>"), badTimeout},
      {"timeout that is not a duration",
       move(1, kPanRight, "<tptz:Timeout>5 seconds</tptz:Timeout>"),
       "env:Sender ter:InvalidArgs"},
      {"no velocity",
       ptz("ContinuousMove",
           "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>"),
       "env:Sender ter:InvalidArgs"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Device device;
    const Reply reply = device.call("/onvif/ptz_service", row.request);
    EXPECT_EQ(reply.status(), 400);
    EXPECT_EQ(reply.fault(), row.fault);
    // The refusal must come before the driver is reached, so even the rows with a sound velocity
    // and a bad timeout leave no call.
    EXPECT_TRUE(device.backend.takeCalls().empty());
  }
}

TEST(PtzMotion, VelocitiesReachTheWireAtTheDriversSpeedCodes) {
  struct Row {
    int camera;
    const char *velocity;
    const char *frame;
  };
  // Speed codes are not proportional: full pan is 3F (63) but half is 2F (47). Reversing the
  // direction changes the fourth byte from 02 to 04 and leaves the speed alone. Zoom has no speed,
  // so even 0.01 sends its plain bit. Camera 2 has 01 as its second byte, and the last byte is the
  // XOR of the others: 0F ^ 02 ^ 3F is 32.
  const Row rows[] = {
      {1, R"(<tt:PanTilt x="1" y="0"/>)", "A0 00 00 02 3F 00 AF 32"},
      {1, R"(<tt:PanTilt x="-1" y="0"/>)", "A0 00 00 04 3F 00 AF 34"},
      {1, R"(<tt:PanTilt x="0.5" y="0"/>)", "A0 00 00 02 2F 00 AF 22"},
      {1, R"(<tt:PanTilt x="0" y="-1"/>)", "A0 00 00 10 00 3F AF 20"},
      {1, "<tt:Zoom x=\"0.01\"/>", "A0 00 00 20 00 00 AF 2F"},
      {2, R"(<tt:PanTilt x="1" y="0"/>)", "A0 01 00 02 3F 00 AF 33"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.velocity);
    Device device;
    device.call("/onvif/ptz_service", move(row.camera, row.velocity));
    EXPECT_EQ(device.backend.takeFrames(), std::vector<std::string>{row.frame});
  }
}

// Camera 1 with every motion, lens and speed byte zero, so the checksum is just A0 ^ AF, which is
// 0F.
const char *const kAllStop = "A0 00 00 00 00 00 AF 0F";

// Each move's Timeout, or DefaultPTZTimeout without one, is the lease of
// the axes it names, which the host ends; a partial Stop sends what still
// moves, its deadline left as it was.
TEST(PtzMotion, TheTimeoutIsTheLeaseOfTheAxesAMoveNames) {
  // Changes the default of camera 1 from within the protocol. Its 2.5 seconds differ from the 4
  // seconds set in the options below, so the reported lease shows which of the two was used.
  const std::string setDefault =
      ptz("SetConfiguration",
          "<tptz:PTZConfiguration token=\"PTZConfiguration_1\"><tt:Name>PTZ "
          "1</tt:Name><tt:UseCount>1</tt:UseCount><tt:NodeToken>PTZNode_1"
          "</tt:NodeToken><tt:DefaultPTZTimeout>PT2.5S</tt:DefaultPTZTimeout>"
          "</tptz:PTZConfiguration><tptz:ForcePersistence>false"
          "</tptz:ForcePersistence>");
  // Timeouts read camera, axes, lease. In the camera 2 row the second move names both axes, so
  // zoom goes from 60000 ms to 1000 ms. In the last row the second entry names pan-tilt, which is
  // being stopped, and leaves out zoom, whose deadline goes on unchanged.
  const struct {
    const char *name;
    std::vector<std::string> requests;
    std::vector<std::string> timeouts;
  } rows[] = {
      {"a Timeout",
       {move(1, kPanRight, "<tptz:Timeout>PT0.5S</tptz:Timeout>")},
       {"1 pan-tilt 500 ms"}},
      {"no Timeout: DefaultPTZTimeout",
       {move(1, kPanRight)},
       {"1 pan-tilt 4000 ms"}},
      {"SetConfiguration's DefaultPTZTimeout",
       {setDefault, move(1, kPanRight)},
       {"1 pan-tilt 2500 ms"}},
      {"zoom alone, then pan and zoom, on camera 2",
       {move(2, R"(<tt:Zoom x="1"/>)", "<tptz:Timeout>PT60S</tptz:Timeout>"),
        move(2, kPanAndZoom, "<tptz:Timeout>PT1S</tptz:Timeout>")},
       {"2 zoom 60000 ms", "2 pan-tilt zoom 1000 ms"}},
      {"a partial Stop names the axes it stops",
       {move(1, kPanAndZoom),
        stop("<tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>false</tptz:Zoom>")},
       {"1 pan-tilt zoom 4000 ms", "1 pan-tilt 4000 ms"}},
  };
  Options options = Device::defaults();
  // A default chosen by the test, so that the 4000 ms in the rows does not depend on the fixture's
  // own value.
  options.defaultTimeout = std::chrono::seconds(4);
  for (const auto &row : rows) {
    // Built anew for each row, or the default set by SetConfiguration would carry over into the
    // rows after it.
    Device device(options);
    for (const std::string &request : row.requests) {
      const Reply reply = device.call("/onvif/ptz_service", request);
      EXPECT_EQ(reply.status(), 200) << row.name << ": " << reply.fault();
    }
    // Compared as one ordered list, so each request must report its lease in turn and none may
    // report twice.
    EXPECT_EQ(device.backend.takeTimeouts(), row.timeouts) << row.name;
  }
}

TEST(PtzMotion, StatusIsWhatWasSentAndHasNoPosition) {
  Device device;
  // Only pan is named, so the status must tell the axes apart: pan-tilt moving, zoom idle.
  device.call("/onvif/ptz_service", move(1, kPanRight));
  const std::string getStatus =
      ptz("GetStatus", "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>");
  Reply status = device.call("/onvif/ptz_service", getStatus);
  EXPECT_EQ(status.text("//tptz:PTZStatus/tt:MoveStatus/tt:PanTilt"), "MOVING");
  EXPECT_EQ(status.text("//tptz:PTZStatus/tt:MoveStatus/tt:Zoom"), "IDLE");
  // The element has to be absent altogether, since a position of zero would read as a real one.
  EXPECT_EQ(status.count("//tptz:PTZStatus/tt:Position"), 0);
  EXPECT_EQ(status.text("//tptz:PTZStatus/tt:UtcTime"), "2024-05-01T12:00:00Z");

  // A focus drive is a lens frame without motion bits: the move is over.
  device.call("/onvif/imaging_service",
              soap("<Move xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\">"
                   "<VideoSourceToken>VideoSource_1</VideoSourceToken><Focus>"
                   "<Continuous xmlns=\"" +
                   std::string(kSchemaNs) +
                   "\"><Speed>0.5</Speed></Continuous></Focus></Move>"));
  // Only the last frame matters here, as the pan's own frame comes before it. Its fourth byte and
  // both speed bytes are zero, which is what ends the pan on the dome.
  EXPECT_EQ(device.backend.takeFrames().back(), "A0 00 02 00 00 00 AF 0D");
  // Asked again after the focus drive, because the first reply was made while the pan was running.
  // No Stop was sent, so the change to IDLE follows from the lens frame alone.
  status = device.call("/onvif/ptz_service", getStatus);
  EXPECT_EQ(status.text("//tt:MoveStatus/tt:PanTilt"), "IDLE");
}

TEST(PtzNode, ListsSpacesTimeoutRangeAndAuxiliaryCommands) {
  Device device;
  const Reply nodes = device.ptzCall("GetNodes", "");
  EXPECT_EQ(nodes.count("//tptz:GetNodesResponse/tptz:PTZNode"), 2);
  // Selected by token and not by position, so the order in which the two nodes are listed does not
  // matter.
  const std::string node1 = "//tptz:PTZNode[@token='PTZNode_1']";
  EXPECT_EQ(
      nodes.text(
          node1 +
          "/tt:SupportedPTZSpaces/tt:ContinuousPanTiltVelocitySpace/tt:URI"),
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace");
  // The same limit the SetPreset tests meet, where token 255 is taken and 256 refused.
  EXPECT_EQ(nodes.text(node1 + "/tt:MaximumNumberOfPresets"), "255");
  std::vector<std::string> aux;
  // Collects the commands in document order, so the comparison below fixes their order as well as
  // their spelling.
  for (int i = 1; i <= nodes.count(node1 + "/tt:AuxiliaryCommands"); ++i)
    aux.push_back(
        nodes.text(node1 + "/tt:AuxiliaryCommands[" + std::to_string(i) + "]"));
  EXPECT_EQ(aux, (std::vector<std::string>{
                     "AUX1|On", "AUX1|Off", "AUX2|On", "AUX2|Off", "AUX3|On",
                     "AUX3|Off", "AUX4|On", "AUX4|Off", "OPEN_MENU",
                     "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST",
                     "Iris|Open", "Iris|Close", "Iris|Stop"}));

  // Asks for the second camera's configuration. The limits it reports are the ones that moves are
  // refused by and that SetConfiguration's default must keep to.
  const Reply options = device.ptzCall(
      "GetConfigurationOptions",
      "<tptz:ConfigurationToken>PTZConfiguration_2</tptz:ConfigurationToken>");
  EXPECT_EQ(options.text("//tt:PTZTimeout/tt:Min"), "PT0.1S");
  EXPECT_EQ(options.text("//tt:PTZTimeout/tt:Max"), "PT60S");
  EXPECT_EQ(options.text(
                "//tt:Spaces/tt:ContinuousZoomVelocitySpace/tt:XRange/tt:Max"),
            "1");

  EXPECT_EQ(
      device.ptzCall("GetNode", "<tptz:NodeToken>PTZNode_9</tptz:NodeToken>")
          .fault(),
      "env:Sender ter:InvalidArgVal ter:NoEntity");
  // Profile_1 exists, but as a profile. Tokens of one kind are not accepted for another, so the
  // answer is that there is no such configuration.
  EXPECT_EQ(device
                .ptzCall("GetConfiguration",
                         "<tptz:PTZConfigurationToken>Profile_1"
                         "</tptz:PTZConfigurationToken>")
                .fault(),
            "env:Sender ter:InvalidArgVal ter:NoConfig");
  // Five minutes are 300 seconds, above the 60 allowed, so the change is refused as a whole.
  EXPECT_EQ(device
                .ptzCall("SetConfiguration",
                         "<tptz:PTZConfiguration token=\"PTZConfiguration_1\">"
                         "<tt:DefaultPTZTimeout>PT5M</tt:DefaultPTZTimeout>"
                         "</tptz:PTZConfiguration>")
                .fault(),
            "env:Sender ter:InvalidArgVal ter:ConfigModify");
}

TEST(PtzAuxiliary, CommandsTheNodeListsReachTheButtonsAndTheIris) {
  struct Row {
    const char *data;
    std::vector<std::string> calls;
    std::vector<std::string> frames;
  };
  // An AUX command maps On to a press and Off to a release, each with a frame of its own. A
  // direction has no Off, so one command makes both calls, and its release goes out as the
  // all-stop. Stopping the iris sends that same frame.
  const Row rows[] = {
      {"AUX1|On", {"button 1 AUX1 press"}, {"A0 00 00 09 00 01 AF 07"}},
      {"AUX1|Off", {"button 1 AUX1 release"}, {"A0 00 00 0B 00 01 AF 05"}},
      {"NORTH",
       {"button 1 NORTH press", "button 1 NORTH release"},
       {"A0 00 00 08 00 01 AF 06", kAllStop}},
      {"Iris|Open", {"iris 1 -1"}, {"A0 00 04 00 00 00 AF 0B"}},
      {"Iris|Stop", {"iris 1 0"}, {kAllStop}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.data);
    Device device;
    const Reply reply = device.ptzCall(
        "SendAuxiliaryCommand",
        std::string("<tptz:ProfileToken>Profile_1</tptz:ProfileToken>"
                    "<tptz:AuxiliaryData>") +
            row.data + "</tptz:AuxiliaryData>");
    // The response repeats the command exactly as the client wrote it.
    EXPECT_EQ(reply.text(
                  "//tptz:SendAuxiliaryCommandResponse/tptz:AuxiliaryResponse"),
              row.data);
    EXPECT_EQ(device.backend.takeCalls(), row.calls);
    EXPECT_EQ(device.backend.takeFrames(), row.frames);
  }
  // AUX5 is one past the four listed, and "aux1|on" shows that case matters. An unlisted command,
  // the empty one included, must be refused before a button or the iris is touched.
  for (const char *unknown : {"AUX5|On", "tt:Wiper|On", "aux1|on", ""}) {
    SCOPED_TRACE(unknown);
    Device device;
    const Reply reply = device.ptzCall(
        "SendAuxiliaryCommand",
        std::string("<tptz:ProfileToken>Profile_1</tptz:ProfileToken>"
                    "<tptz:AuxiliaryData>") +
            unknown + "</tptz:AuxiliaryData>");
    EXPECT_EQ(reply.fault(),
              "env:Sender ter:InvalidArgVal ter:AuxiliaryDataNotSupported");
    EXPECT_TRUE(device.backend.takeCalls().empty());
  }
}

TEST(PtzMotion, LineRefusalsAreFaultsAndLeaveTheStateAsItWas) {
  Device device;
  // Makes the backend refuse what it is given from here on, until the result is changed again.
  device.backend.result = Status::LineBusy;
  const Reply busy = device.call("/onvif/ptz_service", move(1, kPanRight));
  EXPECT_EQ(busy.status(), 503);
  EXPECT_EQ(busy.fault(), "env:Receiver ter:Action");
  // A move counts as running only once its frame has gone out, otherwise GetStatus would report a
  // motion the dome was not told to make.
  EXPECT_FALSE(device.backend.motion(1).moving());
  // A busy line answers 503, the HTTP status for a passing condition, while a lost line answers
  // 500, so a client can tell them apart although both are Receiver faults for a busy or failed
  // action.
  device.backend.result = Status::LineLost;
  EXPECT_EQ(device.call("/onvif/ptz_service", move(1, kPanRight)).status(),
            500);
}

} // namespace
} // namespace onvif::testing
