// The ONVIF front end: device, media, PTZ and imaging services over SOAP
// 1.2, answering one HTTP request at a time, without a transport of its
// own. The host mounts it on its HTTP server at paths(), passes each
// request in with the time, and calls tick() by nextDeadline() so that
// moves end on time. Not thread-safe: the host calls it under its lock.
#ifndef PSP_ONVIF_FRONT_END_H
#define PSP_ONVIF_FRONT_END_H

#include "auth.h"
#include "backend.h"
#include "http_exchange.h"
#include "state.h"
#include "xs_time.h"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

// What GetDeviceInformation says.
struct DeviceInformation {
  std::string manufacturer = "pelco_spectra_p";
  std::string model = "Pelco Spectra P-Protocol";
  std::string firmwareVersion;
  std::string serialNumber;
  std::string hardwareId = "RS-485";
};

// The dome has no video of its own; in an installation a separate encoder
// carries its picture. Its URIs are reported when given, and this describes
// its stream for the profile's video configurations.
struct StreamDescription {
  std::string uri;         // RTSP, for GetStreamUri; empty: none
  std::string snapshotUri; // JPEG over HTTP, for GetSnapshotUri
  int width = 720;
  int height = 480;
  int frameRate = 30;
};

// What is known of one camera beyond its address: its name (its profile's)
// and its own encoder's addresses, which take the place of the stream's.
struct CameraDescription {
  std::string name;        // "" for "Camera N"
  std::string streamUri;   // "" for the stream's
  std::string snapshotUri; // "" for the stream's
};

// An interface the device is reached at, as GetNetworkInterfaces lists it.
struct NetworkInterface {
  struct Address {
    std::string address; // dotted quad
    int prefixLength = 0;
  };
  std::string name;
  std::string hardwareAddress; // "02:42:ac:11:00:02"
  bool up = true;
  std::vector<Address> ipv4;
};

// A camera served also as a device of its own, on a port of its own: one
// profile, its own name and identity, for systems that take one camera
// per device.
struct CameraPort {
  int camera;
  int port;
};

// What a request's Content-Type must say (its parameters aside): SOAP 1.2's
// media type, or SOAP 1.1's, which clients still send. A body without
// either is no SOAP request, whatever it holds: a page elsewhere can send
// text, a form or nothing as its type, and never these.
inline constexpr std::array<std::string_view, 2> kSoapMediaTypes = {
    "application/soap+xml", "text/xml"};
inline constexpr std::string_view kSoapMediaTypeRule =
    "a SOAP request is application/soap+xml or text/xml";

// DefaultPTZTimeout unless configured otherwise, and the range that it and
// a move's Timeout are held to (which GetConfigurationOptions gives).
inline constexpr Micros kDefaultTimeout = std::chrono::seconds(10);
inline constexpr Micros kMinTimeout = std::chrono::milliseconds(100);
inline constexpr Micros kMaxTimeout = std::chrono::seconds(60);

struct Options {
  std::vector<int> cameras{1}; // configured addresses: one profile each
  std::vector<CameraPort> cameraPorts;
  Controls controls;
  DeviceInformation information;
  std::string name = "ptzhost"; // in the scopes and GetHostname
  // Given a name of its own, the device says it in GetDeviceInformation's
  // model too, so that two gateways are told apart wherever a client lists
  // them.
  bool named = false;
  StreamDescription stream;
  std::map<int, CameraDescription> described; // by configured address
  // Asked at each GetNetworkInterfaces, since addresses change while a
  // server runs; none when unset.
  std::function<std::vector<NetworkInterface>()> interfaces;
  Micros defaultTimeout = kDefaultTimeout; // DefaultPTZTimeout
  Micros minTimeout = kMinTimeout;
  Micros maxTimeout = kMaxTimeout;
  AuthSettings auth;
  std::size_t maxBody = std::size_t{64} * 1024;
  // Host and port for addresses when a request has no usable Host header;
  // its port also goes to a Host header without one.
  std::string fallbackHost = "127.0.0.1";
};

using common::HttpHeaders;
using common::HttpRequest;
using common::HttpResponse;

struct Services; // the operations' shared parts (services.h)

class FrontEnd {
public:
  // `state` is what stateFile.load() gave; every change is saved to it.
  FrontEnd(Options options, Backend &backend, StateFile &stateFile,
           State state);
  ~FrontEnd();
  FrontEnd(const FrontEnd &) = delete;
  FrontEnd &operator=(const FrontEnd &) = delete;

  HttpResponse handle(const HttpRequest &request, const Now &now);
  // What it keeps, presets with their names; the host changes it only
  // through keepPreset, between requests.
  State &state();

  // The service paths, device first.
  static std::vector<std::string> paths();

private:
  std::unique_ptr<Services> services_;
};

// The answer for a request whose frames the line lost before they went
// out: the device could not do it.
HttpResponse lineLostResponse(const std::string &reason);

// The name of camera N's own device: "NAME-camera-N".
std::string cameraDeviceName(const Options &options, int camera);

// A device's discovery scopes, which GetScopes lists too; `name` is the
// device's (options.name, or a camera device's).
std::vector<std::string> deviceScopes(const Options &options,
                                      const std::string &name);

// The answer for a request that the host's server refused from its head
// alone (its Host, its Origin, its media type): the sender's fault.
HttpResponse refusalResponse(int status, const std::string &reason);

} // namespace onvif

#endif
