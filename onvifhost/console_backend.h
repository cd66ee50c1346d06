// The ONVIF front end's backend over the web console's core: each request
// goes to the console as the page's do, through its line pacing, backlog
// and watchdog; a move's timeout is its lease, axis by axis, which the
// watchdog ends as it ends the page's.
#ifndef PSP_ONVIFHOST_CONSOLE_BACKEND_H
#define PSP_ONVIFHOST_CONSOLE_BACKEND_H

#include "backend.h"
#include "console.h"

namespace onvifhost {

class ConsoleBackend final : public onvif::Backend {
public:
  // The console for the calls that follow; the caller holds its lock.
  void use(console::Console &console) { console_ = &console; }

  onvif::Answer submit(const onvif::Request &request,
                       onvif::Clock::time_point now) override;
  onvif::Axes motion(int camera) const override;

private:
  console::Console *console_ = nullptr;
};

} // namespace onvifhost

#endif
