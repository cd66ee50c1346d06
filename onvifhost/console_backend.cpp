// The front end's requests on the console.
#include "console_backend.h"

namespace onvifhost {

// A line that has failed takes nothing more, whatever the request
// (ConsoleLines says so); one queued is answered Done here, and the host's
// HTTP answer waits for its write.
onvif::Answer ConsoleBackend::submit(const onvif::Request &request,
                                     onvif::Clock::time_point now) {
  return lines_->submit(request, now);
}

onvif::Axes ConsoleBackend::motion(int camera) const {
  return lines_ != nullptr ? lines_->motion(camera) : onvif::Axes{};
}

} // namespace onvifhost
