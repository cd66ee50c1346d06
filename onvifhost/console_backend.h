// The ONVIF front end's backend over the web console's core: moves and
// stops as continuous moves, lens drives and presets as driver commands,
// auxiliary outputs and keys as button events, all through the console's
// line pacing and backlog. The front end ends its moves by their timeouts,
// so they hold no lease of the console's watchdog.
#ifndef PSP_ONVIFHOST_CONSOLE_BACKEND_H
#define PSP_ONVIFHOST_CONSOLE_BACKEND_H

#include "backend.h"
#include "console.h"

#include <chrono>

namespace onvifhost {

// Their names in the frame log: a client's requests, and the stops that
// end a move whose timeout ran out.
inline constexpr const char *kSource = "onvif";
inline constexpr const char *kTimeoutSource = "onvif timeout";

class ConsoleBackend final : public onvif::Backend {
public:
  // A lens drive has no timeout in ONVIF: the watchdog ends one that is
  // still running after `lensLease`.
  explicit ConsoleBackend(std::chrono::milliseconds lensLease);

  // The console for the calls that follow; the caller holds its lock.
  void use(ptzconsole::Console &console) { console_ = &console; }
  // Whose the frames are from now on, for the log.
  void source(const char *name) { source_ = name; }

  onvif::Result move(int camera, std::int32_t pan, std::int32_t tilt,
                     std::int32_t zoom, onvif::Clock::time_point now) override;
  onvif::Result stop(int camera, onvif::Clock::time_point now) override;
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
  ptzconsole::Requester unleased() const;
  ptzconsole::Requester lens() const;
  template <typename Call> onvif::Result run(Call call);
  onvif::Result execute(int camera, std::int32_t command, std::int32_t value,
                        onvif::Clock::time_point now,
                        const ptzconsole::Requester &from);

  std::chrono::milliseconds lensLease_;
  ptzconsole::Console *console_ = nullptr;
  const char *source_ = kSource;
};

} // namespace onvifhost

#endif
