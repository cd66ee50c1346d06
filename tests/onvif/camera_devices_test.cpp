// Cameras served as devices of their own on ports of their own, beside the
// gateway with every camera: each device sees its camera alone, under its
// own name and identity, and they share the cameras' moves and presets.
#include "onvif_fixture.h"

#include <set>

namespace onvif::testing {
namespace {

const char *const kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
const char *const kMediaNs = "http://www.onvif.org/ver10/media/wsdl";

// Binds the prefix x to whichever service namespace is given, so one helper serves device and
// media calls. The prefix tt is declared as well, for use in inner.
std::string operation(const char *ns, const std::string &name,
                      const std::string &inner = "") {
  return soap("<x:" + name + " xmlns:x=\"" + ns + "\" xmlns:tt=\"" + kSchemaNs +
              "\">" + inner + "</x:" + name + ">");
}

// A pan at full speed, x = 1, on the profile with the camera's number.
std::string move(int camera) {
  return ptz("ContinuousMove",
             "<tptz:ProfileToken>Profile_" + std::to_string(camera) +
                 "</tptz:ProfileToken><tptz:Velocity><tt:PanTilt x=\"1\" "
                 "y=\"0\"/></tptz:Velocity>");
}

// One front end that serves three ports. Requests are handed to it directly with the port filled
// in, with no socket opened, so the port number alone decides which device answers.
class Gateway {
public:
  // options() is static because it runs before the device member exists.
  Gateway() : device(options()) {}
  static Options options() {
    Options options = Device::defaults();
    options.cameras = {1, 2, 3};
    // Cameras 2 and 3 get ports of their own. Camera 1 has none and is reached through the
    // gateway's port 8080 alone.
    options.cameraPorts = {{2, 8002}, {3, 8003}};
    options.name = "gate";
    options.fallbackHost = "127.0.0.1:8080";
    return options;
  }
  Reply at(int port, const std::string &path, const std::string &body,
           bool withHost = true) const {
    HttpRequest request = post(path, body);
    // Removes the first header, so this relies on post() putting Host there.
    if (!withHost)
      request.headers.erase(request.headers.begin());
    request.port = static_cast<unsigned>(port);
    return Reply(device.frontEnd->handle(request, device.now));
  }
  Device device;
};

TEST(CameraDevices, EachSeesItsCameraAloneUnderItsOwnName) {
  Gateway g;
  const struct {
    int port;
    std::vector<std::string> profiles;
    std::string name;
  } rows[] = {
      {8080, {"Profile_1", "Profile_2", "Profile_3"}, "gate"},
      {8002, {"Profile_2"}, "gate-camera-2"},
      {8003, {"Profile_3"}, "gate-camera-3"},
  };
  std::set<std::string> serials;
  for (const auto &row : rows) {
    const Reply profiles = g.at(row.port, "/onvif/media_service",
                                operation(kMediaNs, "GetProfiles"));
    std::vector<std::string> tokens;
    // XPath positions start at 1, not 0. Comparing the whole list also checks the order of the
    // profiles and that no other camera's is among them.
    for (int i = 1; i <= profiles.count("//trt:Profiles"); ++i)
      tokens.push_back(
          profiles.text("//trt:Profiles[" + std::to_string(i) + "]/@token"));
    EXPECT_EQ(tokens, row.profiles) << row.port;
    EXPECT_EQ(g.at(row.port, "/onvif/device_service",
                   operation(kDeviceNs, "GetHostname"))
                  .text("//tds:HostnameInformation/tt:Name"),
              row.name);
    EXPECT_EQ(g.at(row.port, "/onvif/device_service",
                   operation(kDeviceNs, "GetScopes"))
                  .count("//tt:ScopeItem[.='onvif://www.onvif.org/name/" +
                         row.name + "']"),
              1)
        << row.port;
    // A set keeps equal serial numbers once, so three entries at the end mean three different
    // ones. An empty serial number would count as one of them, hence the separate check for it.
    serials.insert(g.at(row.port, "/onvif/device_service",
                        operation(kDeviceNs, "GetDeviceInformation"))
                       .text("//tds:SerialNumber"));
    EXPECT_EQ(g.at(row.port, "/onvif/device_service",
                   operation(kDeviceNs, "GetServices"), false)
                  .text("//tds:Service[1]/tds:XAddr"),
              "http://127.0.0.1:" + std::to_string(row.port) +
                  "/onvif/device_service")
        << "a request without a Host is answered with its own port";
  }
  EXPECT_EQ(serials.size(), 3U) << "each device its own identity";
  EXPECT_EQ(serials.count(""), 0U);
}

TEST(CameraDevices, ACameraDeviceDrivesItsCameraAndNoOther) {
  Gateway g;
  EXPECT_EQ(g.at(8002, "/onvif/ptz_service", move(2)).status(), 200);
  // The call names camera 2, and the pan of x = 1 arrives as 8000. takeCalls also empties the
  // record, which the later check for no calls needs.
  EXPECT_EQ(g.device.backend.takeCalls(),
            std::vector<std::string>{"move 2 8000 0 0"});
  EXPECT_EQ(g.device.backend.takeFrames(),
            std::vector<std::string>{"A0 01 00 02 3F 00 AF 33"});
  // On camera 2's port both camera 3, which has its own device, and camera 1, which has none,
  // count as unknown. Profiles, PTZ nodes and video sources are each tried, since each kind of
  // token is another way to name a camera.
  const struct {
    const char *path;
    std::string body, fault;
  } refused[] = {
      {"/onvif/ptz_service", move(3),
       "env:Sender ter:InvalidArgVal ter:NoProfile"},
      {"/onvif/ptz_service", move(1),
       "env:Sender ter:InvalidArgVal ter:NoProfile"},
      {"/onvif/ptz_service",
       ptz("GetNode", "<tptz:NodeToken>PTZNode_3</tptz:NodeToken>"),
       "env:Sender ter:InvalidArgVal ter:NoEntity"},
      {"/onvif/imaging_service",
       soap("<timg:Stop xmlns:timg=\"http://www.onvif.org/ver20/imaging/"
            "wsdl\"><timg:VideoSourceToken>VideoSource_3"
            "</timg:VideoSourceToken></timg:Stop>"),
       "env:Sender ter:InvalidArgVal ter:NoSource"},
  };
  for (const auto &row : refused)
    EXPECT_EQ(g.at(8002, row.path, row.body).fault(), row.fault) << row.body;
  EXPECT_TRUE(g.device.backend.takeCalls().empty()) << "nothing else moved";

  // The gateway sees the same camera moving, and may stop it.
  const std::string status =
      ptz("GetStatus", "<tptz:ProfileToken>Profile_2</tptz:ProfileToken>");
  // The move came in through port 8002 and is seen through 8080, so the state of movement belongs
  // to the camera and not to the device that was asked.
  EXPECT_EQ(g.at(8080, "/onvif/ptz_service", status)
                .text("//tptz:PTZStatus/tt:MoveStatus/tt:PanTilt"),
            "MOVING");
  g.at(8080, "/onvif/ptz_service",
       ptz("Stop", "<tptz:ProfileToken>Profile_2</tptz:ProfileToken>"));
  EXPECT_EQ(g.device.backend.takeCalls(), std::vector<std::string>{"stop 2"});
  // The other direction: the gateway's stop shows on the camera's own device.
  EXPECT_EQ(g.at(8002, "/onvif/ptz_service", status)
                .text("//tptz:PTZStatus/tt:MoveStatus/tt:PanTilt"),
            "IDLE");
}

TEST(CameraDevices, OtherPathsOnACameraPortAreNotServices) {
  Gateway g;
  // An unknown path outside /onvif gets a plain 404, while an ONVIF path without a service here
  // gets a SOAP fault, which a client of that protocol can read.
  EXPECT_EQ(g.at(8002, "/", "").status(), 404);
  EXPECT_EQ(g.at(8002, "/api/session", "").status(), 404);
  EXPECT_EQ(g.at(8002, "/onvif/event_service", move(2)).fault(),
            "env:Receiver ter:ActionNotSupported ter:NoSuchService");
}

TEST(CameraDevices, EndpointsAreMadeOnceAndKeptInTheState) {
  State state;
  state.endpoint = "urn:uuid:gateway";
  // True means that something was added and the state has changed; false, as below, means every
  // camera asked for already had its endpoint.
  EXPECT_TRUE(addCameraEndpoints(state, {2, 3}));
  const std::map<int, std::string> made = state.cameraEndpoints;
  EXPECT_EQ(made.size(), 2U);
  EXPECT_NE(made.at(2), made.at(3));
  State read;
  std::string error;
  // Goes through the text form and back, as a restart would, so that the endpoints checked from
  // here on are those that were read.
  ASSERT_TRUE(parseState(formatState(state), read, error)) << error;
  EXPECT_EQ(read.cameraEndpoints, made);
  EXPECT_FALSE(addCameraEndpoints(read, {3, 2})) << "none made again";
  // Adding camera 4 must leave the others alone: a changed endpoint would make camera 2 look like
  // a new device to clients.
  EXPECT_TRUE(addCameraEndpoints(read, {4}));
  EXPECT_EQ(read.cameraEndpoints.at(2), made.at(2));
  // A camera number of 0, an empty endpoint, and one camera given twice with different endpoints.
  for (const char *bad : {"camera\t0\turn:uuid:x", "camera\t2\t",
                          "camera\t2\turn:uuid:a\ncamera\t2\turn:uuid:b"})
    EXPECT_FALSE(parseState(std::string("psp-onvif-state 1\nendpoint\t"
                                        "urn:uuid:g\n") +
                                bad + "\nend\t0\n",
                            read, error))
        << bad;
}

} // namespace
} // namespace onvif::testing
