// What the four services share: the list of services, the state the
// operations work on, the invocation they are given, and the tokens that name a
// camera's profile, node and configurations.
#ifndef PSP_ONVIF_SERVICES_H
#define PSP_ONVIF_SERVICES_H

#include "front_end.h"
#include "motion.h"
#include "soap.h"
#include "xml_writer.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

// The device a request is for: the gateway with every camera, or one
// camera's own.
struct DeviceView {
  std::vector<int> cameras;
  std::string name;
  std::string endpoint; // "urn:uuid:..."
};

struct Services {
  Options options;
  Backend &backend;
  StateFile &stateFile;
  State state;
  Authenticator auth;
  std::map<int, Micros> defaultTimeouts; // per camera, as SetConfiguration set
  // The gateway first, then each camera's own device in cameraPorts' order.
  std::vector<DeviceView> devices;
};

struct Invocation {
  Services &services;
  const DeviceView &device;
  xml::Node op;
  Now now;
  std::string base; // scheme://host[:port] of the request
  Source source;    // the client, for the host's log
};

// An operation writes its response element, or throws FaultError.
using Run = std::string (*)(Invocation &invocation);

struct Operation {
  std::string_view name;
  Run run;
  bool preAuth; // answered without a user, as the core allows
};

const std::vector<Operation> &deviceOperations();
const std::vector<Operation> &mediaOperations();
const std::vector<Operation> &ptzOperations();
const std::vector<Operation> &imagingOperations();

// A service: its namespace, its path, its operations. kServices is the one
// list of them, device first; requests, GetServices and GetCapabilities
// all go by it.
struct ServiceInfo {
  std::string_view ns;
  std::string_view path;
  std::string_view prefix;   // of its namespace in responses
  std::string_view category; // its name in GetCapabilities' Category
  int major;                 // the version of its WSDL
  int minor;
  const std::vector<Operation> &(*operations)();
};

inline constexpr std::array<ServiceInfo, 4> kServices{
    {{ns::kDevice, "/onvif/device_service", "tds", "Device", 26, 6,
      deviceOperations},
     {ns::kMedia, "/onvif/media_service", "trt", "Media", 21, 6,
      mediaOperations},
     {ns::kPtz, "/onvif/ptz_service", "tptz", "PTZ", 26, 6, ptzOperations},
     {ns::kImaging, "/onvif/imaging_service", "timg", "Imaging", 19, 6,
      imagingOperations}}};

// The generic velocity spaces, the only ones the dome's motion has.
namespace space {
constexpr std::string_view kPanTiltVelocity =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
constexpr std::string_view kZoomVelocity =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
} // namespace space

// One set of tokens per camera: the kind, '_', the address.
namespace token {
constexpr std::string_view kProfile = "Profile";
constexpr std::string_view kNode = "PTZNode";
constexpr std::string_view kPtzConfiguration = "PTZConfiguration";
constexpr std::string_view kVideoSource = "VideoSource";
constexpr std::string_view kSourceConfiguration = "VideoSourceConfiguration";
constexpr std::string_view kEncoderConfiguration = "VideoEncoderConfiguration";
} // namespace token

std::string tokenOf(std::string_view kind, int camera);
// The camera of the invocation's device that a token of that kind names, or 0.
int cameraOf(const Invocation &invocation, std::string_view kind,
             std::string_view value);

// The text of a required child in `ns`; throws ter:InvalidArgs when absent.
std::string required(xml::Node parent, std::string_view ns,
                     std::string_view name);
// The camera of the invocation's ProfileToken (in `ns`); throws ter:NoProfile.
int profileCamera(const Invocation &invocation, std::string_view ns);
// The camera of the invocation's VideoSourceToken; throws ter:NoSource.
int sourceCamera(const Invocation &invocation);

// xs:float, INF and NaN included; throws ter:InvalidArgs for anything else.
double floatOf(std::string_view text, std::string_view what);
// xs:boolean: "true", "false", "1", "0"; throws ter:InvalidArgs else.
bool booleanOf(xml::Node node);

// A service's own Capabilities element, as GetServiceCapabilities and
// GetServices give it.
void writeServiceCapabilities(xml::Writer &w, const Invocation &invocation,
                              std::string_view ns);

// GetServiceCapabilities, the same operation in every service.
std::string getServiceCapabilities(Invocation &invocation);

// Asks the backend for the camera, in the client's name; a lease of zero
// is none: the client ends that itself.
Answer submit(Invocation &invocation, int camera, common::Intent intent,
              std::chrono::milliseconds lease = std::chrono::milliseconds(0));
// Throws the fault an answer other than Done stands for.
void check(const Answer &answer);
// Both.
void ask(Invocation &invocation, int camera, common::Intent intent,
         std::chrono::milliseconds lease = std::chrono::milliseconds(0));

// The element types that more than one service writes.
void writePtzConfiguration(xml::Writer &w, std::string_view tag,
                           const Services &services, int camera);
Micros defaultTimeout(const Services &services, int camera);
// How long a lens drive runs unless ended: the default timeout, in the
// whole milliseconds of a lease.
std::chrono::milliseconds lensLease(const Services &services, int camera);

// Writes one camera's element of some type under `tag`.
using CameraWriter = void (*)(xml::Writer &w, std::string_view tag,
                              const Services &services, int camera);
// A response holding that element for `camera`, or for every camera when
// it is 0.
std::string perCamera(const Invocation &invocation, std::string_view response,
                      CameraWriter write, std::string_view tag, int camera = 0);
std::string serviceAddress(const Invocation &invocation, std::string_view ns);

} // namespace onvif

#endif
