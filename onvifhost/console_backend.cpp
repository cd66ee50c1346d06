// The front end's requests on the console.
#include "console_backend.h"

namespace onvifhost {

// A line that has failed takes nothing more, whatever the request; one
// queued is answered Done here, and the host's HTTP answer waits for its
// write.
onvif::Answer ConsoleBackend::submit(const onvif::Request &request,
                                     onvif::Clock::time_point now) {
  if (console_->lineFailed())
    return {onvif::Status::LineLost, 0, console_->lineError(), {}};
  return console_->submit(request, now).answer;
}

onvif::Axes ConsoleBackend::motion(int camera) const {
  return console_ != nullptr ? console_->motion(camera) : onvif::Axes{};
}

} // namespace onvifhost
