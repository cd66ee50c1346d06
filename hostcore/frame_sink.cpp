// The virtual dome as a sink.
#include "frame_sink.h"

#include <chrono>
#include <memory>

namespace hostcore {

VirtualDomeSink::VirtualDomeSink() : bus_(ptzdome_bus_new(-1)) {
  start_ = now();
}

VirtualDomeSink::~VirtualDomeSink() { ptzdome_bus_free(bus_); }

std::int64_t VirtualDomeSink::now() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
             .count() -
         start_;
}

bool VirtualDomeSink::send(const std::uint8_t *bytes, std::size_t count,
                           std::string &error) {
  // The dome reads the stream as it would from a line.
  if (count != PTZDOME_FRAME_SIZE) {
    error = "the virtual dome takes whole frames only";
    return false;
  }
  ptzdome_bus_apply(bus_, bytes, now());
  return true;
}

std::optional<ptzdome_state> VirtualDomeSink::dome(std::uint8_t wireAddress) {
  const std::int64_t at = now();
  ptzdome_bus_advance(bus_, at);
  if (const ptzdome_dome *known = ptzdome_bus_find(bus_, wireAddress))
    return *ptzdome_dome_state(known);
  const std::unique_ptr<ptzdome_dome, decltype(&ptzdome_dome_free)> fresh(
      ptzdome_dome_new(wireAddress, at), &ptzdome_dome_free);
  if (fresh == nullptr)
    return std::nullopt;
  return *ptzdome_dome_state(fresh.get());
}

std::unique_ptr<FrameSink> openSink(const std::string &device,
                                    const platform::LineSettings &settings,
                                    std::string &error) {
  if (device.empty())
    return std::make_unique<VirtualDomeSink>();
  auto serial = std::make_unique<SerialSink>();
  if (!serial->open(device, settings, error))
    return nullptr;
  return serial;
}

} // namespace hostcore
