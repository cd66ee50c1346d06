// WS-Discovery for the served device: the multicast socket, opened before
// anything is served so that a failure stops the start, and a thread that
// says Hello, answers every Probe that matches with the device service's
// address as the prober reaches this host, and says Bye at the end.
#ifndef PSP_ONVIFHOST_DISCOVERY_LOOP_H
#define PSP_ONVIFHOST_DISCOVERY_LOOP_H

#include "discovery.h"
#include "multicast.h"

#include <atomic>
#include <string>
#include <thread>

namespace onvifhost {

class DiscoveryLoop {
public:
  explicit DiscoveryLoop(onvif::Discovery discovery);
  ~DiscoveryLoop();
  DiscoveryLoop(const DiscoveryLoop &) = delete;
  DiscoveryLoop &operator=(const DiscoveryLoop &) = delete;

  // Joins the discovery group on the interface with the address
  // `interfaceHost` ("" for the system's choice). False with the reason.
  bool open(const std::string &interfaceHost, std::string &error);
  // Says Hello and answers Probes from a thread of its own, for the device
  // service at `host` (the address served; "" when it serves every
  // address, so that each answer names the one its Probe came in at) and
  // `port`.
  void start(const std::string &host, int port);
  // Says Bye and ends the thread.
  void stop();

private:
  void run();
  std::string xaddrs(const std::string &localHost) const;

  onvif::Discovery discovery_;
  platform::MulticastSocket socket_;
  std::string host_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The device service's address for a host and port: "http://HOST:PORT/...".
std::string deviceAddress(const std::string &host, int port);

} // namespace onvifhost

#endif
