#include "frame.h"

namespace pelco {

void emitFrame(const DriverInstance &instance, std::uint8_t data1,
               std::uint8_t data2, std::uint8_t data3,
               std::uint8_t data4) noexcept {
  // The buffer is local so that nothing carries over between frames and
  // calls on different instances share nothing.
  PelcoPFrame frame = makeFrame(instance.address, data1, data2, data3, data4);
  if (instance.sendCallback != nullptr)
    (void)instance.sendCallback(instance.sendContext, frame.bytes,
                                kFrameLength);
}

} // namespace pelco
