// The ONVIF front end's backend over the web console's core: moves and
// stops as continuous moves, lens drives and presets as driver commands,
// auxiliary outputs and keys as button events, all through the console's
// line pacing and backlog. A move's timeout is its lease on the console's
// watchdog, axis by axis, which ends it as it ends the page's.
#ifndef PSP_ONVIFHOST_CONSOLE_BACKEND_H
#define PSP_ONVIFHOST_CONSOLE_BACKEND_H

#include "backend.h"
#include "console.h"

#include <chrono>

namespace onvifhost {

// Their names in the frame log: a client's requests, and what ends a move
// whose timeout ran out.
inline constexpr const char *kSource = "onvif";
inline constexpr const char *kTimeoutSource = "onvif timeout";

class ConsoleBackend final : public onvif::Backend {
public:
  // A lens drive has no timeout in ONVIF: the watchdog ends one that is
  // still running after `lensLease`.
  explicit ConsoleBackend(std::chrono::milliseconds lensLease);

  // The console for the calls that follow; the caller holds its lock.
  void use(console::Console &console) { console_ = &console; }

  onvif::Result move(int camera, onvif::Axes axes, onvif::Named named,
                     onvif::Micros timeout,
                     onvif::Clock::time_point now) override;
  onvif::Result stop(int camera, onvif::Clock::time_point now) override;
  onvif::Axes motion(int camera) const override;
  onvif::Result focus(int camera, std::int32_t direction,
                      onvif::Clock::time_point now) override;
  onvif::Result iris(int camera, std::int32_t direction,
                     onvif::Clock::time_point now) override;
  onvif::Result gotoPreset(int camera, std::int32_t preset,
                           onvif::Clock::time_point now) override;
  onvif::Result setPreset(int camera, std::int32_t preset,
                          onvif::Clock::time_point now) override;
  onvif::Result button(int camera, const std::string &id, bool press,
                       onvif::Clock::time_point now) override;

private:
  template <typename Call> onvif::Result run(Call call);
  onvif::Result execute(int camera, std::int32_t command, std::int32_t value,
                        onvif::Clock::time_point now,
                        const console::Requester &from);

  std::chrono::milliseconds lensLease_;
  console::Console *console_ = nullptr;
};

} // namespace onvifhost

#endif
