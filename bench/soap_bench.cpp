// What reading a request costs the event loop before its user is known:
// the front end with a user, handed bodies of the largest size it takes
// (64 KiB) that a peer without credentials would send to hold the loop,
// each answered with its fault. Goal: each well inside a frame time
// (16.7 ms at 4800 baud), and small enough that 32 connections sending
// them back to back leave a stop on a new connection within a frame time
// and 20 ms.
#include "front_end.h"
#include "xml_reader.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <string>

namespace {

// Moves nothing: no request gets this far without a user.
class NoBackend final : public onvif::Backend {
public:
  onvif::Answer submit(const onvif::Request & /*request*/,
                       onvif::Clock::time_point /*now*/) override {
    return {};
  }
  onvif::Axes motion(int /*camera*/) const override { return {}; }
};

constexpr std::size_t kBody = std::size_t{64} * 1024;

// An envelope around a GetStatus whose start tag carries `inside`, with
// `around` repeated in the body up to the largest size taken.
std::string envelope(const std::function<std::string(std::size_t)> &fill) {
  const std::string head =
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
      "<s:Body><GetStatus xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"";
  const std::string tail =
      "><ProfileToken>Profile_1</ProfileToken></GetStatus></s:Body>"
      "</s:Envelope>";
  return head + fill(kBody - head.size() - tail.size()) + tail;
}

std::string repeated(std::size_t room,
                     const std::function<std::string(std::size_t)> &piece) {
  std::string out;
  for (std::size_t i = 0;; ++i) {
    const std::string next = piece(i);
    if (out.size() + next.size() > room)
      return out;
    out += next;
  }
}

// As many attributes on one element as fit: each compared with every one
// before it, were it read.
std::string manyAttributes() {
  return envelope([](std::size_t room) {
    return repeated(
        room, [](std::size_t i) { return " a" + std::to_string(i) + "=''"; });
  });
}

using onvif::xml::Bounds;

// The envelope's own names: Envelope and its xmlns:s, Body, GetStatus and
// its xmlns, the second GetStatus and its ProfileToken; and namespaces.
constexpr std::size_t kOwnNames = 7;
constexpr std::size_t kOwnNamespaces = 2;

// The most the bounds let through: start tags of as many attributes as
// one may have, then elements of the longest names, to the most names a
// request may hold.
std::string mostAllowed() {
  return envelope([](std::size_t room) {
    std::string out = "/>";
    std::size_t names = kOwnNames;
    for (std::size_t element = 0;
         names + 1 + Bounds::kAttributes <= Bounds::kMarkup; ++element) {
      out += "<x" + std::to_string(element);
      for (std::size_t i = 0; i < Bounds::kAttributes; ++i)
        out += " a" + std::to_string(i) + "=''";
      out += "/>";
      names += 1 + Bounds::kAttributes;
    }
    const std::string name(Bounds::kName - 1, 'n');
    for (std::size_t i = 0;
         names < Bounds::kMarkup && out.size() + Bounds::kName + 40 < room;
         ++i, ++names)
      out += "<" + name + std::to_string(i % 10) + "/>";
    return out + "<GetStatus";
  });
}

// As many namespace declarations as a request may hold, around as many
// prefixed names as it may hold, each looked up through all of them.
std::string prefixedNames() {
  return envelope([](std::size_t room) {
    const std::size_t declared = Bounds::kNamespaces - kOwnNamespaces;
    std::string out = "/><d";
    for (std::size_t i = 0; i < declared; ++i)
      out += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
    out += ">";
    for (std::size_t i = 0, names = kOwnNames + 1 + declared;
         names < Bounds::kMarkup && out.size() + 40 < room; ++i, ++names)
      out += "<p" + std::to_string(i % declared) + ":e/>";
    return out + "</d><GetStatus";
  });
}

// Character references, each decoded.
std::string references() {
  return envelope([](std::size_t room) {
    return "/><z>" + repeated(room - 40, [](std::size_t) { return "&#x41;"; }) +
           "</z><GetStatus";
  });
}

void handle(benchmark::State &state, const std::string &body) {
  onvif::Options options;
  options.auth.users.push_back({"operator", "a long password"});
  NoBackend backend;
  onvif::StateFile file("");
  onvif::State initial;
  initial.endpoint = "urn:uuid:1";
  onvif::FrontEnd front(options, backend, file, initial);
  onvif::HttpRequest request;
  request.method = "POST";
  request.target = "/onvif/ptz_service";
  request.headers = {{"Host", "127.0.0.1"},
                     {"Content-Type", "application/soap+xml; charset=utf-8"}};
  request.body = body;
  request.client = "127.0.0.1";
  const onvif::Now now{onvif::Clock::now(), onvif::WallClock::now()};
  for (auto _ : state)
    benchmark::DoNotOptimize(front.handle(request, now).status);
  // The status and the fault's reason, to show how far each got.
  const onvif::HttpResponse answer = front.handle(request, now);
  const std::size_t text = answer.body.find('>', answer.body.find("<env:Text"));
  state.SetLabel(
      std::to_string(answer.status) + " " +
      answer.body.substr(text + 1, answer.body.find('<', text) - text - 1));
}

} // namespace

BENCHMARK_CAPTURE(handle, attributes_on_one_element, manyAttributes())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(handle, most_the_bounds_allow, mostAllowed())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(handle, prefixed_names, prefixedNames())
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(handle, character_references, references())
    ->Unit(benchmark::kMicrosecond);
