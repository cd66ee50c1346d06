// The device service: the clock, the services and their capabilities, the
// device's identity and scopes.
#include "services.h"

#include "host_port.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace onvif {
namespace {

// Whether an address of that kind is given, for the stream or any camera.
bool offers(const Options &options, std::string CameraDescription::*uri) {
  const std::string &shared = uri == &CameraDescription::streamUri
                                  ? options.stream.uri
                                  : options.stream.snapshotUri;
  return !shared.empty() ||
         std::any_of(options.described.begin(), options.described.end(),
                     [uri](const auto &camera) {
                       return !(camera.second.*uri).empty();
                     });
}

const char *flag(bool value) { return value ? "true" : "false"; }

void writeCivil(xml::Writer &w, std::string_view tag, const CivilTime &t) {
  w.open(tag)
      .open("tt:Time")
      .leaf("tt:Hour", std::to_string(t.hour))
      .leaf("tt:Minute", std::to_string(t.minute))
      .leaf("tt:Second", std::to_string(t.second))
      .close()
      .open("tt:Date")
      .leaf("tt:Year", std::to_string(t.year))
      .leaf("tt:Month", std::to_string(t.month))
      .leaf("tt:Day", std::to_string(t.day))
      .close()
      .close();
}

// The host keeps the clock in UTC; the front end reports it as such.
std::string getSystemDateAndTime(Invocation &invocation) {
  const CivilTime utc = civilTime(invocation.now.utc);
  xml::Writer w;
  w.open("tds:GetSystemDateAndTimeResponse")
      .open("tds:SystemDateAndTime")
      .leaf("tt:DateTimeType", "Manual")
      .leaf("tt:DaylightSavings", "false")
      .open("tt:TimeZone")
      .leaf("tt:TZ", "UTC0")
      .close();
  writeCivil(w, "tt:UTCDateTime", utc);
  writeCivil(w, "tt:LocalDateTime", utc);
  return w.close().close().str();
}

void writeVersion(xml::Writer &w, std::string_view tag,
                  const ServiceInfo &service) {
  w.open(tag)
      .leaf("tt:Major", std::to_string(service.major))
      .leaf("tt:Minor", std::to_string(service.minor))
      .close();
}

std::string getServices(Invocation &invocation) {
  const xml::Node include =
      xml::child(invocation.op, ns::kDevice, "IncludeCapability");
  const bool capabilities = include != nullptr && booleanOf(include);
  xml::Writer w;
  w.open("tds:GetServicesResponse");
  for (const ServiceInfo &service : kServices) {
    w.open("tds:Service")
        .leaf("tds:Namespace", service.ns)
        .leaf("tds:XAddr", serviceAddress(invocation, service.ns));
    if (capabilities) {
      w.open("tds:Capabilities");
      writeServiceCapabilities(w, invocation, service.ns);
      w.close();
    }
    writeVersion(w, "tds:Version", service);
    w.close();
  }
  return w.close().str();
}

// The namespaces of the services GetCapabilities asks for: every one for
// no Category or "All".
std::set<std::string_view> categoriesOf(const Invocation &invocation) {
  std::set<std::string_view> all;
  for (const ServiceInfo &service : kServices)
    all.insert(service.ns);
  const std::vector<xml::Node> asked =
      xml::children(invocation.op, ns::kDevice, "Category");
  if (asked.empty())
    return all;
  std::set<std::string_view> out;
  for (const xml::Node node : asked) {
    const std::string name = xml::trimmedText(node);
    if (name == "All")
      return all;
    const auto *const service =
        std::find_if(kServices.begin(), kServices.end(),
                     [&](const ServiceInfo &s) { return s.category == name; });
    if (service == kServices.end())
      throw notSupported("NoSuchService", "no " + name + " service");
    out.insert(service->ns);
  }
  return out;
}

void writeDeviceCapabilities(xml::Writer &w, const Invocation &invocation) {
  w.open("tt:Device")
      .leaf("tt:XAddr", serviceAddress(invocation, ns::kDevice))
      .open("tt:System")
      .leaf("tt:DiscoveryResolve", "false")
      .leaf("tt:DiscoveryBye", "true")
      .leaf("tt:RemoteDiscovery", "false")
      .leaf("tt:SystemBackup", "false")
      .leaf("tt:SystemLogging", "false")
      .leaf("tt:FirmwareUpgrade", "false");
  writeVersion(w, "tt:SupportedVersions", kServices[0]);
  w.close().close();
}

std::string getCapabilities(Invocation &invocation) {
  const std::set<std::string_view> asked = categoriesOf(invocation);
  xml::Writer w;
  w.open("tds:GetCapabilitiesResponse").open("tds:Capabilities");
  // In the schema's order.
  if (asked.count(ns::kDevice) != 0)
    writeDeviceCapabilities(w, invocation);
  if (asked.count(ns::kImaging) != 0)
    w.open("tt:Imaging")
        .leaf("tt:XAddr", serviceAddress(invocation, ns::kImaging))
        .close();
  if (asked.count(ns::kMedia) != 0)
    w.open("tt:Media")
        .leaf("tt:XAddr", serviceAddress(invocation, ns::kMedia))
        .open("tt:StreamingCapabilities")
        .leaf("tt:RTPMulticast", "false")
        .leaf("tt:RTP_TCP", "false")
        .leaf("tt:RTP_RTSP_TCP", flag(offers(invocation.services.options,
                                             &CameraDescription::streamUri)))
        .close()
        .close();
  if (asked.count(ns::kPtz) != 0)
    w.open("tt:PTZ")
        .leaf("tt:XAddr", serviceAddress(invocation, ns::kPtz))
        .close();
  return w.close().close().str();
}

std::string getDeviceInformation(Invocation &invocation) {
  const Options &options = invocation.services.options;
  const DeviceInformation &info = options.information;
  xml::Writer w;
  return w.open("tds:GetDeviceInformationResponse")
      .leaf("tds:Manufacturer", info.manufacturer)
      .leaf("tds:Model", options.named
                             ? info.model + " (" + invocation.device.name + ")"
                             : info.model)
      .leaf("tds:FirmwareVersion", info.firmwareVersion)
      .leaf("tds:SerialNumber",
            info.serialNumber.empty()
                ? invocation.device.endpoint.substr(
                      invocation.device.endpoint.rfind(':') + 1)
                : info.serialNumber)
      .leaf("tds:HardwareId", info.hardwareId)
      .close()
      .str();
}

std::string getHostname(Invocation &invocation) {
  xml::Writer w;
  return w.open("tds:GetHostnameResponse")
      .open("tds:HostnameInformation")
      .leaf("tt:FromDHCP", "false")
      .leaf("tt:Name", invocation.device.name)
      .close()
      .close()
      .str();
}

std::string getScopes(Invocation &invocation) {
  xml::Writer w;
  w.open("tds:GetScopesResponse");
  for (const std::string &scope :
       deviceScopes(invocation.services.options, invocation.device.name))
    w.open("tds:Scopes")
        .leaf("tt:ScopeDef", "Fixed")
        .leaf("tt:ScopeItem", scope)
        .close();
  return w.close().str();
}

void writeInterface(xml::Writer &w, const NetworkInterface &network) {
  w.open("tds:NetworkInterfaces", {{"token", network.name}})
      .leaf("tt:Enabled", flag(network.up))
      .open("tt:Info")
      .leaf("tt:Name", network.name)
      .leaf("tt:HwAddress", network.hardwareAddress)
      .close();
  if (!network.ipv4.empty()) {
    w.open("tt:IPv4").leaf("tt:Enabled", "true").open("tt:Config");
    for (const NetworkInterface::Address &address : network.ipv4)
      w.open("tt:Manual")
          .leaf("tt:Address", address.address)
          .leaf("tt:PrefixLength", std::to_string(address.prefixLength))
          .close();
    w.leaf("tt:DHCP", "false").close().close();
  }
  w.close();
}

// The interfaces as they are now; the device changes none of them.
std::string getNetworkInterfaces(Invocation &invocation) {
  const auto &interfaces = invocation.services.options.interfaces;
  const std::vector<NetworkInterface> found =
      interfaces ? interfaces() : std::vector<NetworkInterface>{};
  if (found.empty())
    throw actionFailed("NoNetworkInterface",
                       "no network interface could be read");
  xml::Writer w;
  w.open("tds:GetNetworkInterfacesResponse");
  for (const NetworkInterface &network : found)
    writeInterface(w, network);
  return w.close().str();
}

void writeMediaCapabilities(xml::Writer &w, const Invocation &invocation) {
  const Options &options = invocation.services.options;
  const bool streams = offers(options, &CameraDescription::streamUri);
  w.open(
       "trt:Capabilities",
       {{"SnapshotUri", flag(offers(options, &CameraDescription::snapshotUri))},
        {"Rotation", "false"},
        {"VideoSourceMode", "false"},
        {"OSD", "false"}})
      .empty("trt:ProfileCapabilities",
             {{"MaximumNumberOfProfiles",
               std::to_string(invocation.device.cameras.size())}})
      .empty("trt:StreamingCapabilities", {{"RTPMulticast", "false"},
                                           {"RTP_TCP", "false"},
                                           {"RTP_RTSP_TCP", flag(streams)},
                                           {"NoRTSPStreaming", flag(!streams)}})
      .close();
}

} // namespace

void writeServiceCapabilities(xml::Writer &w, const Invocation &invocation,
                              std::string_view ns) {
  if (ns == ns::kDevice)
    w.open("tds:Capabilities")
        .empty("tds:Network")
        .empty("tds:Security",
               {{"UsernameToken", "true"}, {"HttpDigest", "true"}})
        .empty("tds:System", {{"DiscoveryResolve", "false"},
                              {"DiscoveryBye", "true"},
                              {"RemoteDiscovery", "false"}})
        .close();
  else if (ns == ns::kMedia)
    writeMediaCapabilities(w, invocation);
  else if (ns == ns::kPtz)
    w.empty("tptz:Capabilities", {{"EFlip", "false"},
                                  {"Reverse", "false"},
                                  {"GetCompatibleConfigurations", "true"},
                                  {"MoveStatus", "true"},
                                  {"StatusPosition", "false"}});
  else
    w.empty("timg:Capabilities",
            {{"ImageStabilization", "false"}, {"Presets", "false"}});
}

std::string getServiceCapabilities(Invocation &invocation) {
  const std::string_view ns = xml::namespaceOf(invocation.op);
  for (const ServiceInfo &service : kServices)
    if (service.ns == ns) {
      const std::string tag =
          std::string(service.prefix) + ":GetServiceCapabilitiesResponse";
      xml::Writer w;
      w.open(tag);
      writeServiceCapabilities(w, invocation, ns);
      return w.close().str();
    }
  throw notSupported("", "no such service");
}

std::string cameraDeviceName(const Options &options, int camera) {
  return options.name + "-camera-" + std::to_string(camera);
}

std::vector<std::string> deviceScopes(const Options &options,
                                      const std::string &name) {
  const std::string base = "onvif://www.onvif.org/";
  return {base + "type/ptz", base + "Profile/Streaming",
          base + "name/" + common::percentEncoded(name),
          base + "hardware/" +
              common::percentEncoded(options.information.model)};
}

const std::vector<Operation> &deviceOperations() {
  static const std::vector<Operation> operations{
      {"GetSystemDateAndTime", getSystemDateAndTime, true},
      {"GetServices", getServices, true},
      {"GetServiceCapabilities", getServiceCapabilities, true},
      {"GetCapabilities", getCapabilities, true},
      {"GetDeviceInformation", getDeviceInformation, false},
      {"GetHostname", getHostname, false},
      {"GetScopes", getScopes, false},
      {"GetNetworkInterfaces", getNetworkInterfaces, false}};
  return operations;
}

} // namespace onvif
