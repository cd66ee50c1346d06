// What the front end's tests share: a backend over the linked driver that
// records each call and the frames it made, requests written as clients
// write them, responses read back with XPath by namespace, and a front end
// with the driver's own controls and a state file in a scratch folder.
#ifndef PSP_TESTS_ONVIF_FIXTURE_H
#define PSP_TESTS_ONVIF_FIXTURE_H

#include "capabilities.h"
#include "front_end.h"
#include "pelco_spectra_p.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace onvif::testing {

// One driver instance per camera address; every call is recorded as
// "move 1 8000 0 1", "stop 1", "focus 1 -1", "button 1 AUX1 press", ...,
// every move's timeout as "1 pan-tilt zoom 500 ms" (the axes it is for),
// and every frame it sent as "A0 00 00 02 3F 00 AF 32". A camera's motion
// is what its last move or stop sent; the leases are the host's to end.
class DriverBackend : public Backend {
public:
  ~DriverBackend() override {
    for (auto &entry : instances_)
      zevdll_release(entry.second);
  }
  Answer submit(const Request &request, Clock::time_point /*now*/) override {
    const int camera = request.camera.value_or(0);
    const common::Intent &intent = request.intent;
    if (const auto *move = std::get_if<common::MoveIntent>(&intent))
      return this->move(camera, move->axes, move->named, request);
    if (std::holds_alternative<common::StopIntent>(intent))
      return stop(camera);
    if (const auto *lens = std::get_if<common::LensIntent>(&intent)) {
      motion_.erase(camera); // a lens frame replaces the move at the dome
      const bool focus = lens->lens == common::Lens::Focus;
      return execute(focus ? "focus" : "iris", camera,
                     focus ? ZEVDLL_CMD_FOCUS : ZEVDLL_CMD_IRIS, lens->drive);
    }
    if (const auto *preset = std::get_if<common::PresetIntent>(&intent))
      return execute(preset->store ? "set" : "goto", camera,
                     preset->store ? ZEVDLL_CMD_SET_PRESET
                                   : ZEVDLL_CMD_GOTO_PRESET,
                     preset->number);
    if (const auto *button = std::get_if<common::ButtonIntent>(&intent))
      return this->button(camera, button->id, button->press);
    ADD_FAILURE() << "the front end asked for what it never asks";
    return {Status::Refused, 0, {}, {}};
  }
  Axes motion(int camera) const override {
    const auto found = motion_.find(camera);
    return found == motion_.end() ? Axes{} : found->second;
  }

  // The calls and frames since the last take, and forgets them.
  std::vector<std::string> takeCalls() { return std::exchange(calls_, {}); }
  std::vector<std::string> takeFrames() { return std::exchange(frames_, {}); }
  std::vector<std::string> takeTimeouts() {
    return std::exchange(timeouts_, {});
  }

  Status result = Status::Done; // what every call answers

private:
  static std::int32_t ZEVDLL_CALL sent(void *context, const std::uint8_t *bytes,
                                       std::int32_t count) {
    std::string hex;
    for (std::int32_t i = 0; i < count; ++i) {
      std::array<char, 4> byte{};
      std::snprintf(byte.data(), byte.size(), i == 0 ? "%02X" : " %02X",
                    bytes[i]);
      hex += byte.data();
    }
    static_cast<DriverBackend *>(context)->frames_.push_back(hex);
    return count;
  }
  DriverInstance *instance(int camera) {
    DriverInstance *&found = instances_[camera];
    if (found == nullptr) {
      const std::string settings = "<parameter name='address'>" +
                                   std::to_string(camera) + "</parameter>";
      found = zevdll_init(this, nullptr, settings.c_str(), &sent, nullptr);
    }
    return found;
  }
  Answer answer() const { return {result, 0, {}, {}}; }
  Answer move(int camera, Axes axes, Named named, const Request &request) {
    record("move " + std::to_string(camera) + ' ' + std::to_string(axes.pan) +
           ' ' + std::to_string(axes.tilt) + ' ' + std::to_string(axes.zoom));
    timeouts_.push_back(
        std::to_string(camera) + (named.panTilt ? " pan-tilt" : "") +
        (named.zoom ? " zoom" : "") + ' ' +
        std::to_string(
            request.lease.value_or(std::chrono::milliseconds(0)).count()) +
        " ms");
    zevdll_movePtz(instance(camera), axes.pan, axes.tilt, axes.zoom);
    if (result == Status::Done)
      motion_[camera] = axes;
    return answer();
  }
  Answer stop(int camera) {
    record("stop " + std::to_string(camera));
    zevdll_movePtz(instance(camera), 0, 0, 0);
    if (result == Status::Done)
      motion_.erase(camera);
    return answer();
  }
  Answer button(int camera, const std::string &id, bool press) {
    const char *action = press ? "press" : "release";
    record("button " + std::to_string(camera) + ' ' + id + ' ' + action);
    zevdll_handleEvent(instance(camera), id.c_str(), action);
    return answer();
  }
  Answer execute(const char *name, int camera, std::int32_t command,
                 std::int32_t value) {
    record(std::string(name) + ' ' + std::to_string(camera) + ' ' +
           std::to_string(value));
    zevdll_execute(instance(camera), command, value);
    return answer();
  }
  void record(std::string call) { calls_.push_back(std::move(call)); }

  std::map<int, DriverInstance *> instances_;
  std::map<int, Axes> motion_;
  std::vector<std::string> calls_;
  std::vector<std::string> timeouts_;
  std::vector<std::string> frames_;
};

// The buttons and preset range of the driver's capabilities document.
inline Controls documentControls() {
  hostcore::Capabilities document;
  std::string error;
  if (!hostcore::parseCapabilities(zevdll_getCapabilities(nullptr), document,
                                   error))
    ADD_FAILURE() << error;
  Controls controls;
  controls.presetMin = document.presetMin;
  controls.presetMax = document.presetMax;
  for (const hostcore::Button &button : document.buttons)
    controls.buttons.push_back({button.id, button.hasChecked});
  return controls;
}

constexpr const char *kEnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char *kPtzNs = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr const char *kSchemaNs = "http://www.onvif.org/ver10/schema";

// An envelope with the prefix "s", as most clients write one; the body
// brings its own namespace declarations.
inline std::string soap(const std::string &body,
                        const std::string &header = "") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<s:Envelope xmlns:s=\"") +
         kEnvelopeNs + "\">" +
         (header.empty() ? "" : "<s:Header>" + header + "</s:Header>") +
         "<s:Body>" + body + "</s:Body></s:Envelope>";
}

// A PTZ operation in the tptz prefix, with tt declared for its arguments.
inline std::string ptz(const std::string &operation, const std::string &inner,
                       const std::string &header = "") {
  return soap("<tptz:" + operation + " xmlns:tptz=\"" + kPtzNs +
                  "\" xmlns:tt=\"" + kSchemaNs + "\">" + inner +
                  "</tptz:" + operation + ">",
              header);
}

inline HttpRequest post(const std::string &path, const std::string &body,
                        HttpHeaders headers = {}) {
  headers.emplace_back("Host", "192.0.2.7:8080");
  headers.emplace_back("Content-Type", "application/soap+xml; charset=utf-8");
  HttpRequest request;
  request.method = "POST";
  request.target = path;
  request.headers = std::move(headers);
  request.body = body;
  request.client = "192.0.2.1";
  return request;
}

// A response read back: XPath values with the prefixes below bound to
// their namespaces, whatever prefixes the response chose.
class Reply {
public:
  explicit Reply(HttpResponse response) : response_(std::move(response)) {
    doc_.reset(xmlReadMemory(response_.body.data(),
                             static_cast<int>(response_.body.size()), nullptr,
                             nullptr, XML_PARSE_NONET));
  }
  int status() const { return static_cast<int>(response_.status); }
  const HttpResponse &http() const { return response_; }
  bool parsed() const { return doc_ != nullptr; }

  std::string text(const std::string &path) const {
    return evaluate("string(" + path + ")");
  }
  int count(const std::string &path) const {
    return static_cast<int>(
        std::strtol(evaluate("count(" + path + ")").c_str(), nullptr, 10));
  }
  // "env:Sender ter:InvalidArgVal ter:NoProfile"; empty when no fault.
  std::string fault() const {
    std::string out;
    std::string level = "//env:Fault/env:Code";
    for (int i = 0; i < 4; ++i, level += "/env:Subcode") {
      const std::string value = text(level + "/env:Value");
      if (!value.empty())
        out += (out.empty() ? "" : " ") + value;
    }
    return out;
  }

private:
  struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
  };
  std::string evaluate(const std::string &expression) const {
    if (doc_ == nullptr)
      return "";
    xmlXPathContext *context = xmlXPathNewContext(doc_.get());
    const std::pair<const char *, const char *> prefixes[] = {
        {"env", kEnvelopeNs},
        {"ter", "http://www.onvif.org/ver10/error"},
        {"tt", kSchemaNs},
        {"tds", "http://www.onvif.org/ver10/device/wsdl"},
        {"trt", "http://www.onvif.org/ver10/media/wsdl"},
        {"tptz", kPtzNs},
        {"timg", "http://www.onvif.org/ver20/imaging/wsdl"},
        {"a", "http://schemas.xmlsoap.org/ws/2004/08/addressing"},
        {"d", "http://schemas.xmlsoap.org/ws/2005/04/discovery"}};
    for (const auto &[prefix, uri] : prefixes)
      xmlXPathRegisterNs(context, BAD_CAST prefix, BAD_CAST uri);
    xmlXPathObject *result =
        xmlXPathEvalExpression(BAD_CAST expression.c_str(), context);
    std::string out;
    if (result != nullptr && result->stringval != nullptr)
      out = reinterpret_cast<const char *>(result->stringval);
    else if (result != nullptr && result->type == XPATH_NUMBER)
      out = std::to_string(static_cast<long>(result->floatval));
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return out;
  }

  HttpResponse response_;
  std::unique_ptr<xmlDoc, DocFree> doc_;
};

// A folder of its own under the system's temporary one, removed after.
class ScratchFolder {
public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "onvif-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

inline Now startTime() {
  WallClock::time_point utc;
  parseDateTime("2024-05-01T12:00:00Z", utc);
  return {Clock::time_point(std::chrono::hours(1)), utc};
}

// The front end over the driver, for cameras 1 and 2, without users unless
// a test adds them.
class Device {
public:
  explicit Device(Options options = defaults())
      : file(folder.file("state/onvif.state")) {
    State state;
    std::string report;
    file.load(state, report);
    frontEnd = std::make_unique<FrontEnd>(std::move(options), backend, file,
                                          std::move(state));
  }
  static Options defaults() {
    Options options;
    options.cameras = {1, 2};
    options.controls = documentControls();
    return options;
  }
  Reply call(const std::string &path, const std::string &body,
             HttpHeaders headers = {}) const {
    return Reply(frontEnd->handle(post(path, body, std::move(headers)), now));
  }
  Reply ptzCall(const std::string &operation, const std::string &inner) const {
    return call("/onvif/ptz_service", ptz(operation, inner));
  }
  void advance(std::chrono::milliseconds by) {
    now.steady += by;
    now.utc += by;
  }

  ScratchFolder folder;
  StateFile file;
  DriverBackend backend;
  Now now = startTime();
  std::unique_ptr<FrontEnd> frontEnd;
};

} // namespace onvif::testing

#endif
