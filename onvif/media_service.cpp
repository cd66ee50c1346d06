// The media service: one fixed profile per camera, and the encoder's
// stream and snapshot addresses when the host was given them.
#include "services.h"

namespace onvif {
namespace {

// The dome has no picture of its own, but many clients will not take a
// profile without a video source and encoder configuration: these describe
// the separate encoder's stream, with its size and rate as configured, or
// stand in as placeholders when none is. Nothing here can be changed.
void writeSourceConfiguration(xml::Writer &w, const StreamDescription &stream,
                              int camera) {
  w.open("tt:VideoSourceConfiguration",
         {{"token", tokenOf(token::kSourceConfiguration, camera)}})
      .leaf("tt:Name", "Video source " + std::to_string(camera))
      .leaf("tt:UseCount", "1")
      .leaf("tt:SourceToken", tokenOf(token::kVideoSource, camera))
      .empty("tt:Bounds", {{"x", "0"},
                           {"y", "0"},
                           {"width", std::to_string(stream.width)},
                           {"height", std::to_string(stream.height)}})
      .close();
}

void writeResolution(xml::Writer &w, const StreamDescription &stream) {
  w.open("tt:Resolution")
      .leaf("tt:Width", std::to_string(stream.width))
      .leaf("tt:Height", std::to_string(stream.height))
      .close();
}

void writeEncoderConfiguration(xml::Writer &w, const StreamDescription &stream,
                               int camera) {
  w.open("tt:VideoEncoderConfiguration",
         {{"token", tokenOf(token::kEncoderConfiguration, camera)}})
      .leaf("tt:Name", "Encoder " + std::to_string(camera))
      .leaf("tt:UseCount", "1")
      .leaf("tt:Encoding", "H264");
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

void writeProfile(xml::Writer &w, std::string_view tag,
                  const Services &services, int camera) {
  const StreamDescription &stream = services.options.stream;
  w.open(tag, {{"token", tokenOf(token::kProfile, camera)}, {"fixed", "true"}})
      .leaf("tt:Name", "Camera " + std::to_string(camera));
  writeSourceConfiguration(w, stream, camera);
  writeEncoderConfiguration(w, stream, camera);
  writePtzConfiguration(w, "tt:PTZConfiguration", services, camera);
  w.close();
}

std::string getProfiles(Call &call) {
  return perCamera(call, "trt:GetProfilesResponse", writeProfile,
                   "trt:Profiles");
}

std::string getProfile(Call &call) {
  return perCamera(call, "trt:GetProfileResponse", writeProfile, "trt:Profile",
                   profileCamera(call, ns::kMedia));
}

std::string getVideoSources(Call &call) {
  const StreamDescription &stream = call.services.options.stream;
  xml::Writer w;
  w.open("trt:GetVideoSourcesResponse");
  for (const int camera : call.services.options.cameras) {
    w.open("trt:VideoSources",
           {{"token", tokenOf(token::kVideoSource, camera)}})
        .leaf("tt:Framerate", std::to_string(stream.frameRate));
    writeResolution(w, stream);
    w.close();
  }
  return w.close().str();
}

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

FaultError noVideo(std::string_view what) {
  return actionFailed("IncompleteConfiguration",
                      "the dome has no video of its own and no encoder " +
                          std::string(what) + " is configured");
}

std::string getStreamUri(Call &call) {
  required(call.op, ns::kMedia, "StreamSetup");
  profileCamera(call, ns::kMedia);
  const std::string &uri = call.services.options.stream.uri;
  if (uri.empty())
    throw noVideo("stream");
  return mediaUri("trt:GetStreamUriResponse", uri);
}

std::string getSnapshotUri(Call &call) {
  profileCamera(call, ns::kMedia);
  const std::string &uri = call.services.options.stream.snapshotUri;
  if (uri.empty())
    throw noVideo("snapshot");
  return mediaUri("trt:GetSnapshotUriResponse", uri);
}

} // namespace

const std::vector<Operation> &mediaOperations() {
  static const std::vector<Operation> operations{
      {ns::kMedia, "GetServiceCapabilities", getServiceCapabilities, true},
      {ns::kMedia, "GetProfiles", getProfiles, false},
      {ns::kMedia, "GetProfile", getProfile, false},
      {ns::kMedia, "GetVideoSources", getVideoSources, false},
      {ns::kMedia, "GetStreamUri", getStreamUri, false},
      {ns::kMedia, "GetSnapshotUri", getSnapshotUri, false}};
  return operations;
}

} // namespace onvif
