// The discovery thread: Hello, Probes answered until stopped, then Bye.
// Datagrams that are no Probe for this device are dropped unanswered.
#include "discovery_loop.h"

#include "front_end.h"
#include "host_port.h"
#include "stop_signal.h"

#include <chrono>
#include <utility>

namespace onvifhost {
namespace {

// How often the thread looks whether it is to stop.
constexpr int kPollMs = 100;

} // namespace

std::string deviceAddress(const std::string &host, int port, bool secure) {
  return (secure ? "https://" : "http://") + common::joinHostPort(host, port) +
         onvif::FrontEnd::paths().front();
}

DiscoveryLoop::DiscoveryLoop(std::vector<Device> devices, bool secure)
    : devices_(std::move(devices)), secure_(secure) {}

DiscoveryLoop::~DiscoveryLoop() { stop(); }

bool DiscoveryLoop::open(const std::string &interfaceHost, std::string &error) {
  return socket_.open(std::string(onvif::kDiscoveryGroup),
                      onvif::kDiscoveryPort, interfaceHost, error);
}

void DiscoveryLoop::start(const std::string &host, int port) {
  host_ = host;
  port_ = port;
  // The stop signals are the main thread's to take.
  const platform::StopSignalsBlocked blocked;
  thread_ = std::thread([this] { run(); });
}

void DiscoveryLoop::stop() {
  if (!thread_.joinable())
    return;
  stopping_ = true;
  thread_.join();
}

std::string DiscoveryLoop::xaddrs(const std::string &localHost,
                                  const Device &device) const {
  const std::string &host = host_.empty() ? localHost : host_;
  return host.empty()
             ? ""
             : deviceAddress(host, device.port != 0 ? device.port : port_,
                             secure_);
}

void DiscoveryLoop::answer(const platform::Datagram &datagram) {
  // Come in by another interface, or sent to another of this host's
  // addresses than the one served: the prober is on a network this server
  // was not put on.
  if (!host_.empty() &&
      (!datagram.onJoinedInterface ||
       (datagram.toHost != host_ && datagram.toHost != onvif::kDiscoveryGroup)))
    return;
  std::vector<std::string> answers;
  for (Device &device : devices_)
    if (std::optional<std::string> matched = device.discovery.answer(
            datagram.bytes, xaddrs(datagram.localHost, device)))
      answers.push_back(std::move(*matched));
  if (answers.empty() || !budget_.take(datagram.fromHost, onvif::Clock::now()))
    return;
  std::string error;
  for (const std::string &text : answers)
    socket_.sendTo(text, datagram.fromHost, datagram.fromPort, error);
}

// A failed send is not worth stopping for: the next Probe is answered
// again, and clients probe more than once.
void DiscoveryLoop::run() {
  std::string error;
  for (Device &device : devices_)
    socket_.sendToGroup(device.discovery.hello(xaddrs("", device)), error);
  while (!stopping_) {
    platform::Datagram datagram;
    const platform::MulticastSocket::Received got =
        socket_.receive(datagram, kPollMs, error);
    if (got == platform::MulticastSocket::Received::Failed)
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    if (got == platform::MulticastSocket::Received::Datagram)
      answer(datagram);
  }
  for (Device &device : devices_)
    socket_.sendToGroup(device.discovery.bye(), error);
}

} // namespace onvifhost
