// The device and media services: the clock, the service addresses in the
// request's own scheme and host, capabilities, identity and scopes; the
// fixed profiles and the encoder's addresses or the fault for none.
#include "onvif_fixture.h"

namespace onvif::testing {
namespace {

// Namespace URIs identify the services, while the prefixes the helpers below pair with them are
// free. Reply binds tds and trt to these same URIs on its own, so a mismatch would show as empty
// XPath results rather than as a parse error.
const char *const kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
const char *const kMediaNs = "http://www.onvif.org/ver10/media/wsdl";

// Puts the operation element, with its tds declaration, into the shared envelope. The inner text
// goes in as raw XML, so a caller may use the tds prefix there but must escape any special
// characters itself. Unlike media() below, it does not declare tt, and an argument that used tt
// would make the request malformed.
std::string device(const std::string &operation,
                   const std::string &inner = "") {
  return soap("<tds:" + operation + " xmlns:tds=\"" + kDeviceNs + "\">" +
              inner + "</tds:" + operation + ">");
}

std::string media(const std::string &operation, const std::string &inner = "") {
  return soap("<trt:" + operation + " xmlns:trt=\"" + kMediaNs +
              "\" xmlns:tt=\"" + kSchemaNs + "\">" + inner +
              "</trt:" + operation + ">");
}

TEST(DeviceService, GivesTheClockInUtc) {
  Device d;
  // From the fixture's 2024-05-01T12:00:00Z, 31 days and 11 hours lead to June 1 at 23:00:00, and
  // 62 seconds more to 23:01:02. The step crosses a month's end and carries into the minutes. The
  // expected texts are plain numbers without leading zeros. Just the UTC half of the clock moves;
  // the steady half stays put.
  d.now.utc += std::chrono::hours(24 * 31 + 11) + std::chrono::seconds(62);
  const Reply reply =
      d.call("/onvif/device_service", device("GetSystemDateAndTime"));
  const std::string utc = "//tds:SystemDateAndTime/tt:UTCDateTime";
  EXPECT_EQ(reply.text(utc + "/tt:Date/tt:Year"), "2024");
  EXPECT_EQ(reply.text(utc + "/tt:Date/tt:Month"), "6");
  EXPECT_EQ(reply.text(utc + "/tt:Date/tt:Day"), "1");
  EXPECT_EQ(reply.text(utc + "/tt:Time/tt:Hour"), "23");
  EXPECT_EQ(reply.text(utc + "/tt:Time/tt:Minute"), "1");
  EXPECT_EQ(reply.text(utc + "/tt:Time/tt:Second"), "2");
}

TEST(DeviceService, AddressesFollowTheRequestsSchemeAndHost) {
  Device d;
  // Built by hand instead of through d.call(), because the test must change the Host header and
  // the secure flag before the request is handled.
  HttpRequest request = post("/onvif/device_service",
                             device("GetServices", "<tds:IncludeCapability>true"
                                                   "</tds:IncludeCapability>"));
  // Index 0 is the Host because post() appends it first and no headers were passed in. Had the
  // caller supplied some, they would come before it and this line would overwrite the wrong one.
  request.headers[0].second = "[2001:db8::7]:8443"; // Host
  request.secure = true;
  const Reply services(d.frontEnd->handle(request, d.now));
  EXPECT_EQ(services.count("//tds:Service"), 4);
  EXPECT_EQ(
      services.text(
          "//tds:Service[tds:Namespace='http://www.onvif.org/ver20/ptz/wsdl']/tds:XAddr"),
      "https://[2001:db8::7]:8443/onvif/ptz_service");
  // Reply::count() also gives 0 for a body that did not parse, so a zero proves something only
  // beside a positive check on the same reply, such as the four services counted above.
  EXPECT_EQ(
      services.count(
          "//tds:Service[tds:Namespace='http://www.onvif.org/ver20/media/wsdl']"),
      0)
      << "no Media2: clients would switch to it";
  // The capabilities appear inside the service list because the request asked for
  // IncludeCapability. NoRTSPStreaming is true here since the default options name no stream
  // address.
  EXPECT_EQ(services.text("//tptz:Capabilities/@MoveStatus"), "true");
  EXPECT_EQ(
      services.text(
          "//trt:Capabilities/trt:StreamingCapabilities/@NoRTSPStreaming"),
      "true");

  // A Host that is no host name must not reach the XML of the answer. The fallback host takes its
  // place, and the address still begins with https because the request is the same one, with
  // secure still set.
  request.headers[0].second = "evil\"><x/>";
  const Reply spoofed(d.frontEnd->handle(request, d.now));
  EXPECT_EQ(spoofed.text("//tds:Service[1]/tds:XAddr"),
            "https://127.0.0.1/onvif/device_service");

  Options served = Device::defaults();
  served.fallbackHost = "127.0.0.1:18432";
  Device withPort(served);
  const struct {
    const char *host, *address;
  } rows[] = {
      {"192.0.2.7", "http://192.0.2.7:18432/onvif/device_service"},
      {"[2001:db8::7]", "http://[2001:db8::7]:18432/onvif/device_service"},
      {"192.0.2.7:80", "http://192.0.2.7:80/onvif/device_service"},
  };
  for (const auto &row : rows) {
    HttpRequest plain = post("/onvif/device_service", device("GetServices"));
    plain.headers[0].second = row.host;
    EXPECT_EQ(Reply(withPort.frontEnd->handle(plain, d.now))
                  .text("//tds:Service[1]/tds:XAddr"),
              row.address)
        << "the port served for a Host without one: " << row.host;
  }

  const Reply capabilities =
      d.call("/onvif/device_service",
             device("GetCapabilities", "<tds:Category>PTZ</tds:Category>"));
  EXPECT_EQ(capabilities.text("//tds:Capabilities/tt:PTZ/tt:XAddr"),
            "http://192.0.2.7:8080/onvif/ptz_service");
  EXPECT_EQ(capabilities.count("//tds:Capabilities/tt:Media"), 0);
  // A category without a service behind it is answered with a fault, not with an empty list.
  // fault() joins the nested codes from the outermost inwards, so the text reads from general to
  // specific.
  EXPECT_EQ(
      d.call("/onvif/device_service",
             device("GetCapabilities", "<tds:Category>Events</tds:Category>"))
          .fault(),
      "env:Receiver ter:ActionNotSupported ter:NoSuchService");
}

TEST(DeviceService, IdentityAndScopes) {
  Options options = Device::defaults();
  options.name = "Dome at gate 2";
  options.information.firmwareVersion = "1.0.0";
  Device d(options);
  const Reply info =
      d.call("/onvif/device_service", device("GetDeviceInformation"));
  // The test sets no model, so this is the built-in one. The hardware scope checked at the end
  // must carry the same text, percent-encoded.
  EXPECT_EQ(info.text("//tds:Model"), "Pelco Spectra P-Protocol");
  EXPECT_EQ(info.text("//tds:FirmwareVersion"), "1.0.0");
  // The configured name comes back in two forms: the hostname holds it as written, spaces
  // included, while the scope is a URI and needs each space as %20.
  EXPECT_EQ(d.call("/onvif/device_service", device("GetHostname"))
                .text("//tds:HostnameInformation/tt:Name"),
            "Dome at gate 2");
  const Reply scopes = d.call("/onvif/device_service", device("GetScopes"));
  EXPECT_EQ(scopes.count("//tds:Scopes[tt:ScopeDef='Fixed']"), 4);
  EXPECT_EQ(
      scopes.count(
          "//tds:Scopes[tt:ScopeItem='onvif://www.onvif.org/name/Dome%20at%20gate%202']"),
      1);
  EXPECT_EQ(
      scopes.count(
          "//tds:Scopes[tt:ScopeItem='onvif://www.onvif.org/hardware/Pelco%20Spectra%20P-Protocol']"),
      1);
}

TEST(MediaService, OneFixedProfilePerCameraWithItsPtzConfiguration) {
  Device d;
  const Reply profiles = d.call("/onvif/media_service", media("GetProfiles"));
  // The default options list cameras 1 and 2, which gives two profiles. Each token ends in a
  // number that ties profile, PTZ configuration, node and video source together. With these two
  // cameras the number and the position in the list are the same, so the test cannot tell one from
  // the other.
  EXPECT_EQ(profiles.count("//trt:Profiles[@fixed='true']"), 2);
  const std::string second = "//trt:Profiles[@token='Profile_2']";
  EXPECT_EQ(profiles.text(second + "/tt:PTZConfiguration/@token"),
            "PTZConfiguration_2");
  EXPECT_EQ(profiles.text(second + "/tt:PTZConfiguration/tt:NodeToken"),
            "PTZNode_2");
  // An XML duration of ten seconds.
  EXPECT_EQ(profiles.text(second + "/tt:PTZConfiguration/tt:DefaultPTZTimeout"),
            "PT10S");
  EXPECT_EQ(
      profiles.text(second + "/tt:VideoSourceConfiguration/tt:SourceToken"),
      "VideoSource_2");
  EXPECT_EQ(profiles.text(second + "/tt:VideoEncoderConfiguration/tt:Encoding"),
            "H264");

  const Reply one = d.call(
      "/onvif/media_service",
      media("GetProfile", "<trt:ProfileToken>Profile_1</trt:ProfileToken>"));
  EXPECT_EQ(one.text("//trt:Profile/@token"), "Profile_1");
  // No camera 9 is configured. The token is the client's mistake, so the fault is a Sender one,
  // unlike the Receiver faults for something the device lacks.
  EXPECT_EQ(d.call("/onvif/media_service",
                   media("GetProfile",
                         "<trt:ProfileToken>Profile_9</trt:ProfileToken>"))
                .fault(),
            "env:Sender ter:InvalidArgVal ter:NoProfile");
  EXPECT_EQ(d.call("/onvif/media_service", media("GetVideoSources"))
                .count("//trt:VideoSources/tt:Resolution"),
            2);
}

// Arguments for GetStreamUri. They rely on media() to declare both trt and tt, so they cannot be
// passed to device().
const char *const kStreamSetup =
    "<trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
    "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
    "<trt:ProfileToken>Profile_1</trt:ProfileToken>";

TEST(MediaService, StreamAndSnapshotAddressesOnlyWhenConfigured) {
  Device without;
  const Reply none =
      without.call("/onvif/media_service", media("GetStreamUri", kStreamSetup));
  // The request is valid and the profile exists; what is missing is the device's own setting. That
  // makes it a Receiver fault, sent with HTTP status 500.
  EXPECT_EQ(none.status(), 500);
  EXPECT_EQ(none.fault(),
            "env:Receiver ter:Action ter:IncompleteConfiguration");
  EXPECT_EQ(without
                .call("/onvif/media_service",
                      media("GetSnapshotUri",
                            "<trt:ProfileToken>Profile_1</trt:ProfileToken>"))
                .fault(),
            "env:Receiver ter:Action ter:IncompleteConfiguration");

  Options options = Device::defaults();
  options.stream.uri = "rtsp://192.0.2.9/channel1";
  // The ampersand is there on purpose. The answer has to escape it, as a bare one would leave the
  // XML malformed and Reply would read back an empty text. Parsing undoes the escape, so the test
  // expects the address exactly as configured.
  options.stream.snapshotUri = "http://192.0.2.9/snapshot.jpg?a=1&b=2";
  Device with(options);
  const Reply stream =
      with.call("/onvif/media_service", media("GetStreamUri", kStreamSetup));
  EXPECT_EQ(stream.text("//trt:MediaUri/tt:Uri"), "rtsp://192.0.2.9/channel1");
  EXPECT_EQ(stream.text("//trt:MediaUri/tt:Timeout"), "PT0S");
  EXPECT_EQ(with.call("/onvif/media_service",
                      media("GetSnapshotUri",
                            "<trt:ProfileToken>Profile_1</trt:ProfileToken>"))
                .text("//trt:MediaUri/tt:Uri"),
            "http://192.0.2.9/snapshot.jpg?a=1&b=2");
}

// What systems ask while adding a device: each answers with what is true
// of a dome that reports nothing, for the profile's fixed placeholders.
TEST(AddingADevice, TheCallsSystemsMakeAnswer) {
  const std::string imagingNs = "http://www.onvif.org/ver20/imaging/wsdl";
  // Every request made here names VideoSource_2, which is the second camera, so an answer fixed to
  // the first would not go unnoticed where the token is echoed.
  const auto imaging = [&](const std::string &operation) {
    return soap(
        "<timg:" + operation + " xmlns:timg=\"" + imagingNs +
        "\"><timg:VideoSourceToken>VideoSource_2</timg:VideoSourceToken>"
        "</timg:" +
        operation + ">");
  };
  Options options = Device::defaults();
  // The interfaces come from a function, which lets the test put one known card in place of
  // whatever the machine running it has.
  options.interfaces = [] {
    return std::vector<NetworkInterface>{
        {"eth0", "02:42:ac:11:00:02", true, {{"192.0.2.7", 24}}}};
  };
  Device d(options);
  const std::string profile2 = "<trt:ProfileToken>Profile_2</trt:ProfileToken>";
  // Each row is a path, a body, an XPath and the text it must give. Reply::text() wraps the path
  // in string(), so a count() works as well and is compared as text. An expected "0" still demands
  // a parsed answer, because an unparsed one gives an empty text. The last row passes the token of
  // a video source configuration where an encoder's is wanted: it exists, but as the wrong kind,
  // and must be refused with NoConfig.
  const struct {
    const char *path;
    std::string body, xpath, expected;
  } rows[] = {
      {"/onvif/imaging_service", imaging("GetImagingSettings"),
       "//timg:ImagingSettings/tt:Focus/tt:AutoFocusMode", "MANUAL"},
      {"/onvif/imaging_service", imaging("GetOptions"),
       "//timg:ImagingOptions/tt:Focus/tt:AutoFocusModes", "MANUAL"},
      {"/onvif/imaging_service", imaging("GetStatus"), "count(//timg:Status/*)",
       "0"},
      {"/onvif/device_service", device("GetNetworkInterfaces"),
       "//tds:NetworkInterfaces[@token='eth0']/tt:Info/tt:HwAddress",
       "02:42:ac:11:00:02"},
      {"/onvif/device_service", device("GetNetworkInterfaces"),
       "//tds:NetworkInterfaces/tt:IPv4/tt:Config/tt:Manual/tt:PrefixLength",
       "24"},
      {"/onvif/media_service", media("GetVideoSourceConfigurations"),
       "count(//trt:Configurations)", "2"},
      {"/onvif/media_service",
       media("GetVideoSourceConfiguration",
             "<trt:ConfigurationToken>VideoSourceConfiguration_2"
             "</trt:ConfigurationToken>"),
       "//trt:Configuration/tt:SourceToken", "VideoSource_2"},
      {"/onvif/media_service", media("GetVideoEncoderConfigurations"),
       "count(//trt:Configurations/tt:H264)", "2"},
      {"/onvif/media_service",
       media("GetVideoEncoderConfiguration",
             "<trt:ConfigurationToken>VideoEncoderConfiguration_2"
             "</trt:ConfigurationToken>"),
       "//trt:Configuration/@token", "VideoEncoderConfiguration_2"},
      {"/onvif/media_service",
       media("GetVideoEncoderConfigurationOptions", profile2),
       "//trt:Options/tt:H264/tt:ResolutionsAvailable/tt:Width", "720"},
      {"/onvif/media_service",
       media("GetCompatibleVideoSourceConfigurations", profile2),
       "//trt:Configurations/@token", "VideoSourceConfiguration_2"},
      {"/onvif/media_service",
       media("GetCompatibleVideoEncoderConfigurations", profile2),
       "//trt:Configurations/@token", "VideoEncoderConfiguration_2"},
      {"/onvif/ptz_service",
       ptz("GetCompatibleConfigurations",
           "<tptz:ProfileToken>Profile_2</tptz:ProfileToken>"),
       "//tptz:PTZConfiguration/@token", "PTZConfiguration_2"},
      {"/onvif/ptz_service", ptz("GetNodes", ""),
       "//tptz:PTZNode[@token='PTZNode_1']/tt:HomeSupported", "false"},
      {"/onvif/device_service", device("GetServices"),
       "count(//tds:Service[contains(tds:Namespace, 'event')])", "0"},
      {"/onvif/device_service", device("GetCapabilities"),
       "count(//tds:Capabilities/tt:Events)", "0"},
      {"/onvif/media_service",
       media("GetVideoEncoderConfiguration",
             "<trt:ConfigurationToken>VideoSourceConfiguration_2"
             "</trt:ConfigurationToken>"),
       "//env:Fault/env:Code/env:Subcode/env:Subcode/env:Value",
       "ter:NoConfig"},
  };
  for (const auto &row : rows) {
    const Reply reply = d.call(row.path, row.body);
    EXPECT_EQ(reply.text(row.xpath), row.expected) << row.xpath << "\n"
                                                   << reply.http().body;
  }
  // The backend records every request submitted to it, so an empty list shows that these queries
  // were answered without reaching the driver.
  EXPECT_TRUE(d.backend.takeCalls().empty()) << "none of them moves anything";
}

TEST(ImagingService, FocusMovesContinuouslyAndStops) {
  const std::string imagingNs = "http://www.onvif.org/ver20/imaging/wsdl";
  const auto imaging = [&](const std::string &operation,
                           const std::string &inner) {
    return soap("<timg:" + operation + " xmlns:timg=\"" + imagingNs +
                "\" xmlns:tt=\"" + kSchemaNs +
                "\"><timg:VideoSourceToken>"
                "VideoSource_2</timg:VideoSourceToken>" +
                inner + "</timg:" + operation + ">");
  };
  Device d;
  // The driver is given a direction and no speed: -0.2 arrives as -1, keeping just its sign. The
  // later Stop arrives as 0. Each recorded line holds the lens, the camera and the drive, so the 2
  // also shows that VideoSource_2 led to the second camera.
  d.call("/onvif/imaging_service",
         imaging("Move", "<timg:Focus><tt:Continuous><tt:Speed>-0.2</tt:Speed>"
                         "</tt:Continuous></timg:Focus>"));
  d.call("/onvif/imaging_service", imaging("Stop", ""));
  EXPECT_EQ(d.backend.takeCalls(),
            (std::vector<std::string>{"focus 2 -1", "focus 2 0"}));
  // A position cannot be reached by a drive that has just a direction, so an absolute move is
  // refused. This fault has two levels, with no more specific code below ActionNotSupported.
  EXPECT_EQ(d.call("/onvif/imaging_service",
                   imaging("Move", "<timg:Focus><tt:Absolute><tt:Position>0.5"
                                   "</tt:Position></tt:Absolute></timg:Focus>"))
                .fault(),
            "env:Receiver ter:ActionNotSupported");
  EXPECT_EQ(d.call("/onvif/imaging_service", imaging("GetMoveOptions", ""))
                .text("//timg:MoveOptions/tt:Continuous/tt:Speed/tt:Min"),
            "-1");
  // Written out in full because the helper above always names VideoSource_2. Source 3 has no
  // camera in the default options.
  EXPECT_EQ(
      d.call(
           "/onvif/imaging_service",
           soap(
               "<timg:Stop xmlns:timg=\"" + imagingNs +
               "\"><timg:VideoSourceToken>VideoSource_3</timg:VideoSourceToken></timg:Stop>"))
          .fault(),
      "env:Sender ter:InvalidArgVal ter:NoSource");
}

} // namespace
} // namespace onvif::testing
