// WS-Discovery for the served devices (the gateway, and each camera with a
// port of its own): the multicast socket, opened before anything is served
// so that a failure stops the start, and a thread that says each one's
// Hello, answers every Probe each matches with its device service's
// address as the prober reaches this host, and says each one's Bye at the
// end. A server on one address answers only what arrived at that address
// (a loopback one only on loopback), and answers go out within a budget.
#ifndef PSP_ONVIFHOST_DISCOVERY_LOOP_H
#define PSP_ONVIFHOST_DISCOVERY_LOOP_H

#include "discovery.h"
#include "multicast.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace onvifhost {

class DiscoveryLoop {
public:
  // A device's messages, and the port its device service is on (0: the
  // port start() is given).
  struct Device {
    onvif::Discovery discovery;
    int port;
  };
  // secure: the device services are served over TLS (https addresses).
  DiscoveryLoop(std::vector<Device> devices, bool secure);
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
  std::string xaddrs(const std::string &localHost, const Device &device) const;

  void answer(const platform::Datagram &datagram);

  std::vector<Device> devices_;
  onvif::AnswerBudget budget_;
  platform::MulticastSocket socket_;
  std::string host_;
  int port_ = 0;
  bool secure_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The device service's address for a host and port: "http://HOST:PORT/...",
// or https:// over TLS.
std::string deviceAddress(const std::string &host, int port,
                          bool secure = false);

} // namespace onvifhost

#endif
