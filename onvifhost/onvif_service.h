// The ONVIF front end served by `ptzhost serve`: made from serve's ONVIF
// options (users, state file, encoder addresses, discovery), then mounted
// beside the console on its port and line as an extension.
#ifndef PSP_ONVIFHOST_ONVIF_SERVICE_H
#define PSP_ONVIFHOST_ONVIF_SERVICE_H

#include "console_backend.h"
#include "discovery_loop.h"
#include "extension.h"
#include "front_end.h"
#include "onvif_options.h"

#include "capabilities.h"
#include "log.h"
#include "preset_names.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace onvifhost {

// What serve knows that the front end needs.
struct Served {
  std::string host;         // the address it listens on
  std::vector<int> cameras; // configured addresses, one profile each
  const hostcore::Capabilities &capabilities;
  // Where what requests and probes cause is said; none: nowhere.
  common::Log *log = nullptr;
  bool secure = false; // over TLS: every address it gives is https
  std::map<int, onvif::CameraDescription> described{}; // names, encoders
};

// The front end, and the keeper of every front end's preset names: its
// state file is the gateway's one store of them.
class OnvifService final : public console::Extension,
                           public console::PresetNames {
public:
  // secure: served over TLS, so that discovery gives https addresses.
  OnvifService(onvif::Options options, std::string statePath, bool secure);
  ~OnvifService() override;

  // Reads the state file (a corrupt one is set aside and reported on
  // `report`) and opens discovery on `discoveryInterface` unless it is
  // off. False with the reason: the server must not start.
  bool open(bool discovery, const std::string &discoveryInterface,
            std::ostream &report, std::string &error);

  std::string prefix() const override { return "/onvif/"; }
  std::size_t maxBody() const override { return options_.maxBody; }
  std::vector<int> ports() const override;
  std::vector<std::string_view> mediaTypes() const override {
    return {onvif::kSoapMediaTypes.begin(), onvif::kSoapMediaTypes.end()};
  }
  std::string mediaTypeRule() const override {
    return std::string(onvif::kSoapMediaTypeRule);
  }
  console::HttpResponse refusal(unsigned status,
                                const std::string &reason) const override;
  std::vector<std::string> announce(const std::string &host,
                                    int port) const override;
  void started(const std::string &host, int port) override;
  console::HttpResponse handle(console::ConsoleLines &lines,
                               const console::HttpRequest &request) override;
  console::HttpResponse lineLost(const std::string &reason) override;
  void stopping() override;

  std::map<int, std::string> listed(int camera) const override;
  bool keep(int camera, int number, const std::optional<std::string> &name,
            std::optional<std::string> &before, std::string &error) override;
  void restore(int camera, int number,
               const std::optional<std::string> &before) override;

private:
  // The front end's, once it has started; the file's until then.
  onvif::State &state();
  const onvif::State &state() const;

  onvif::Options options_;
  onvif::StateFile stateFile_;
  onvif::State state_;
  ConsoleBackend backend_;
  std::unique_ptr<onvif::FrontEnd> frontEnd_;
  std::unique_ptr<DiscoveryLoop> discovery_;
  bool secure_;
};

// The interfaces that `host` is served on, as they are now: the one with
// that address, or every one when it is a wildcard (or an address none of
// them has, such as an IPv6 one, which they are not listed with).
std::vector<onvif::NetworkInterface> interfacesServing(const std::string &host);

// Checks the options against what is served and reads what they name.
// Null with the message and the exit status: kExitUsage for options that
// do not go together (a user is needed off loopback), kExitFailed for a
// file that cannot be read or a socket that cannot be opened.
std::unique_ptr<OnvifService> makeService(const Arguments &arguments,
                                          const Served &served,
                                          std::ostream &report,
                                          std::string &error, int &status);

} // namespace onvifhost

#endif
