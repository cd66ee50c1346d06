// The ONVIF front end's backend over the web console's lines: each request
// goes to its camera's line as the page's do, through its pacing, backlog
// and watchdog; a move's timeout is its lease, axis by axis, which the
// watchdog ends as it ends the page's.
#ifndef PSP_ONVIFHOST_CONSOLE_BACKEND_H
#define PSP_ONVIFHOST_CONSOLE_BACKEND_H

#include "backend.h"
#include "extension.h"

namespace onvifhost {

class ConsoleBackend final : public onvif::Backend {
public:
  // The lines for the calls that follow, on the server's event loop.
  void use(console::ConsoleLines &lines) { lines_ = &lines; }

  onvif::Answer submit(const onvif::Request &request,
                       onvif::Clock::time_point now) override;
  onvif::Axes motion(int camera) const override;

private:
  console::ConsoleLines *lines_ = nullptr;
};

} // namespace onvifhost

#endif
