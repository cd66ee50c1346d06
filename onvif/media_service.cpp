// The media service: one fixed profile per camera, and the encoder's
// stream and snapshot addresses when the host was given them.
#include "services.h"

namespace onvif {
namespace {

// The dome has no picture of its own, but many clients will not take a
// profile without a video source and encoder configuration: these describe
// the separate encoder's stream, with its size and rate as configured, or
// stand in as placeholders when none is. Nothing here can be changed.
void writeSourceConfiguration(xml::Writer &w, std::string_view tag,
                              const Services &services, int camera) {
  // The size comes from the one stream description all cameras share, not from the camera's own
  // description, so the bounds are alike for each camera and only the tokens and the name differ.
  const StreamDescription &stream = services.options.stream;
  // SourceToken has to be built with the same kind and camera as the token getVideoSources writes,
  // or a client could not match this configuration to its source.
  w.open(tag, {{"token", tokenOf(token::kSourceConfiguration, camera)}})
      .leaf("tt:Name", "Video source " + std::to_string(camera))
      .leaf("tt:UseCount", "1")
      .leaf("tt:SourceToken", tokenOf(token::kVideoSource, camera))
      .empty("tt:Bounds", {{"x", "0"},
                           {"y", "0"},
                           {"width", std::to_string(stream.width)},
                           {"height", std::to_string(stream.height)}})
      .close();
}

// The tag is a parameter because the encoder options give the same width and height under another
// element, tt:ResolutionsAvailable.
void writeResolution(xml::Writer &w, const StreamDescription &stream,
                     std::string_view tag = "tt:Resolution") {
  w.open(tag)
      .leaf("tt:Width", std::to_string(stream.width))
      .leaf("tt:Height", std::to_string(stream.height))
      .close();
}

// getVideoEncoderConfigurationOptions repeats the values fixed here as its only choices: quality
// 5, encoding interval 1, profile Main, and a GovLength equal to the frame rate. Change one and
// the other has to follow, or the options would exclude the configuration in force.
void writeEncoderConfiguration(xml::Writer &w, std::string_view tag,
                               const Services &services, int camera) {
  const StreamDescription &stream = services.options.stream;
  w.open(tag, {{"token", tokenOf(token::kEncoderConfiguration, camera)}})
      .leaf("tt:Name", "Encoder " + std::to_string(camera))
      .leaf("tt:UseCount", "1")
      .leaf("tt:Encoding", "H264");
  // The schema type is an ordered sequence, so the resolution has to come after the encoding and
  // before the quality; a strict client rejects another order.
  writeResolution(w, stream);
  w.leaf("tt:Quality", "5")
      .open("tt:RateControl")
      .leaf("tt:FrameRateLimit", std::to_string(stream.frameRate))
      .leaf("tt:EncodingInterval", "1")
      .leaf("tt:BitrateLimit", "4096")
      .close()
      .open("tt:H264")
      .leaf("tt:GovLength", std::to_string(stream.frameRate))
      .leaf("tt:H264Profile", "Main")
      .close()
      .open("tt:Multicast")
      .open("tt:Address")
      .leaf("tt:Type", "IPv4")
      .leaf("tt:IPv4Address", "0.0.0.0")
      .close()
      .leaf("tt:Port", "0")
      .leaf("tt:TTL", "1")
      .leaf("tt:AutoStart", "false")
      .close()
      .leaf("tt:SessionTimeout", "PT60S")
      .close();
}

// A camera's own description, or none.
CameraDescription describedAs(const Services &services, int camera) {
  // Looked up with find, since the options are const here and a camera without a description must
  // not gain an entry. The result is returned by value, so a missing entry can yield a blank
  // description, whose empty fields callers take as "not set".
  const auto found = services.options.described.find(camera);
  return found == services.options.described.end() ? CameraDescription{}
                                                   : found->second;
}

// Shares its parameter list with the other writers given to perCamera, which is what lets one
// helper build the plural and the single responses alike.
void writeProfile(xml::Writer &w, std::string_view tag,
                  const Services &services, int camera) {
  const std::string name = describedAs(services, camera).name;
  // "fixed" tells clients that the profile cannot be deleted. A camera with no configured name is
  // called by its number: camera 3 becomes "Camera 3".
  w.open(tag, {{"token", tokenOf(token::kProfile, camera)}, {"fixed", "true"}})
      .leaf("tt:Name",
            name.empty() ? "Camera " + std::to_string(camera) : name);
  // These nested parts come from the same writers as the standalone configuration responses, so
  // tokens and values agree wherever a client reads them. Their order (source, encoder, PTZ) is
  // the schema's.
  writeSourceConfiguration(w, "tt:VideoSourceConfiguration", services, camera);
  writeEncoderConfiguration(w, "tt:VideoEncoderConfiguration", services,
                            camera);
  writePtzConfiguration(w, "tt:PTZConfiguration", services, camera);
  w.close();
}

std::string getProfiles(Invocation &invocation) {
  // No camera is passed, unlike in getProfile, so the response is not narrowed to one profile.
  return perCamera(invocation, "trt:GetProfilesResponse", writeProfile,
                   "trt:Profiles");
}

std::string getProfile(Invocation &invocation) {
  // The token is resolved while the arguments are evaluated, so a fault from profileCamera is
  // thrown before perCamera writes anything.
  return perCamera(invocation, "trt:GetProfileResponse", writeProfile,
                   "trt:Profile", profileCamera(invocation, ns::kMedia));
}

std::string getVideoSources(Invocation &invocation) {
  const StreamDescription &stream = invocation.services.options.stream;
  xml::Writer w;
  w.open("trt:GetVideoSourcesResponse");
  // One source for each camera of the device, in the device's order. An empty list gives an empty
  // response element, not a fault.
  for (const int camera : invocation.device.cameras) {
    w.open("trt:VideoSources",
           {{"token", tokenOf(token::kVideoSource, camera)}})
        .leaf("tt:Framerate", std::to_string(stream.frameRate));
    writeResolution(w, stream);
    w.close();
  }
  return w.close().str();
}

// The camera whose configuration of that kind the invocation's
// ConfigurationToken names; throws ter:NoConfig.
int configurationCamera(const Invocation &invocation, std::string_view kind) {
  const std::string configuration =
      required(invocation.op, ns::kMedia, "ConfigurationToken");
  // The kind goes along with the token, so the lookup is made for the sort of configuration the
  // caller serves, source or encoder.
  const int camera = cameraOf(invocation, kind, configuration);
  // Zero is the lookup's "no match", so 0 cannot serve as a camera number here.
  if (camera == 0)
    throw invalidArgVal("NoConfig", "no configuration " + configuration);
  return camera;
}

std::string getVideoSourceConfigurations(Invocation &invocation) {
  return perCamera(invocation, "trt:GetVideoSourceConfigurationsResponse",
                   writeSourceConfiguration, "trt:Configurations");
}

std::string getVideoSourceConfiguration(Invocation &invocation) {
  return perCamera(
      invocation, "trt:GetVideoSourceConfigurationResponse",
      writeSourceConfiguration, "trt:Configuration",
      configurationCamera(invocation, token::kSourceConfiguration));
}

std::string getVideoEncoderConfigurations(Invocation &invocation) {
  return perCamera(invocation, "trt:GetVideoEncoderConfigurationsResponse",
                   writeEncoderConfiguration, "trt:Configurations");
}

std::string getVideoEncoderConfiguration(Invocation &invocation) {
  return perCamera(
      invocation, "trt:GetVideoEncoderConfigurationResponse",
      writeEncoderConfiguration, "trt:Configuration",
      configurationCamera(invocation, token::kEncoderConfiguration));
}

// A profile has only its own fixed configurations to choose from.
std::string getCompatibleVideoSourceConfigurations(Invocation &invocation) {
  return perCamera(invocation,
                   "trt:GetCompatibleVideoSourceConfigurationsResponse",
                   writeSourceConfiguration, "trt:Configurations",
                   profileCamera(invocation, ns::kMedia));
}

std::string getCompatibleVideoEncoderConfigurations(Invocation &invocation) {
  return perCamera(invocation,
                   "trt:GetCompatibleVideoEncoderConfigurationsResponse",
                   writeEncoderConfiguration, "trt:Configurations",
                   profileCamera(invocation, ns::kMedia));
}

// Both ends are inclusive. Callers here pass the same number twice to offer a single value.
void writeIntRange(xml::Writer &w, std::string_view tag, int min, int max) {
  w.open(tag)
      .leaf("tt:Min", std::to_string(min))
      .leaf("tt:Max", std::to_string(max))
      .close();
}

// Each range holds the one value the fixed configuration has.
std::string getVideoEncoderConfigurationOptions(Invocation &invocation) {
  // Both tokens are optional and the cameras they resolve to are dropped: the calls are made only
  // for their faults, as the options are the same for each camera. The configuration is checked
  // first, so its fault wins when both tokens are unknown.
  if (xml::child(invocation.op, ns::kMedia, "ConfigurationToken") != nullptr)
    configurationCamera(invocation, token::kEncoderConfiguration);
  if (xml::child(invocation.op, ns::kMedia, "ProfileToken") != nullptr)
    profileCamera(invocation, ns::kMedia);
  const StreamDescription &stream = invocation.services.options.stream;
  xml::Writer w;
  w.open("trt:GetVideoEncoderConfigurationOptionsResponse").open("trt:Options");
  writeIntRange(w, "tt:QualityRange", 5, 5);
  w.open("tt:H264");
  writeResolution(w, stream, "tt:ResolutionsAvailable");
  // At 25 frames a second both this range and the next run from 25 to 25.
  writeIntRange(w, "tt:GovLengthRange", stream.frameRate, stream.frameRate);
  writeIntRange(w, "tt:FrameRateRange", stream.frameRate, stream.frameRate);
  writeIntRange(w, "tt:EncodingIntervalRange", 1, 1);
  // The three closes end tt:H264, trt:Options and the response, in that order.
  return w.leaf("tt:H264ProfilesSupported", "Main")
      .close()
      .close()
      .close()
      .str();
}

// A zero timeout with both flags false says that the address stays valid indefinitely, so a client
// may keep it across connections and reboots.
std::string mediaUri(std::string_view tag, const std::string &uri) {
  xml::Writer w;
  return w.open(tag)
      .open("trt:MediaUri")
      .leaf("tt:Uri", uri)
      .leaf("tt:InvalidAfterConnect", "false")
      .leaf("tt:InvalidAfterReboot", "false")
      .leaf("tt:Timeout", "PT0S")
      .close()
      .close()
      .str();
}

// Returns the fault instead of throwing it, so the throw stays visible at the call. `what` is put
// into the message: "stream" or "snapshot".
FaultError noVideo(std::string_view what) {
  return actionFailed("IncompleteConfiguration",
                      "the dome has no video of its own and no encoder " +
                          std::string(what) + " is configured");
}

std::string getStreamUri(Invocation &invocation) {
  // Called for its check alone: the setup's contents are not read, so the same address is given
  // whatever transport the client asks for.
  required(invocation.op, ns::kMedia, "StreamSetup");
  const int camera = profileCamera(invocation, ns::kMedia);
  // The camera's own address wins, then the shared one, and an empty string counts as not set at
  // both steps. With a shared address and one for camera 2 only, camera 2 gets its own and camera
  // 1 the shared one; with neither, the request faults.
  std::string uri = describedAs(invocation.services, camera).streamUri;
  if (uri.empty())
    uri = invocation.services.options.stream.uri;
  if (uri.empty())
    throw noVideo("stream");
  return mediaUri("trt:GetStreamUriResponse", uri);
}

std::string getSnapshotUri(Invocation &invocation) {
  const int camera = profileCamera(invocation, ns::kMedia);
  // Resolved as in getStreamUri, but independently of it: a camera may have a stream address and
  // still fault here.
  std::string uri = describedAs(invocation.services, camera).snapshotUri;
  if (uri.empty())
    uri = invocation.services.options.stream.snapshotUri;
  if (uri.empty())
    throw noVideo("snapshot");
  return mediaUri("trt:GetSnapshotUriResponse", uri);
}

} // namespace

const std::vector<Operation> &mediaOperations() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for callers. A handler not listed here is not offered by the table.
  static const std::vector<Operation> operations{
      {"GetServiceCapabilities", getServiceCapabilities, true},
      {"GetProfiles", getProfiles, false},
      {"GetProfile", getProfile, false},
      {"GetVideoSources", getVideoSources, false},
      {"GetVideoSourceConfigurations", getVideoSourceConfigurations, false},
      {"GetVideoSourceConfiguration", getVideoSourceConfiguration, false},
      {"GetCompatibleVideoSourceConfigurations",
       getCompatibleVideoSourceConfigurations, false},
      {"GetVideoEncoderConfigurations", getVideoEncoderConfigurations, false},
      {"GetVideoEncoderConfiguration", getVideoEncoderConfiguration, false},
      {"GetCompatibleVideoEncoderConfigurations",
       getCompatibleVideoEncoderConfigurations, false},
      {"GetVideoEncoderConfigurationOptions",
       getVideoEncoderConfigurationOptions, false},
      {"GetStreamUri", getStreamUri, false},
      {"GetSnapshotUri", getSnapshotUri, false}};
  return operations;
}

} // namespace onvif
