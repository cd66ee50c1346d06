// The sinks: a line, and the virtual dome.
#include "frame_sink.h"

#include <chrono>
#include <memory>

namespace hostcore {

// Carries whole frames to one of two ends, which openSink picks by whether a device is named: a
// platform line, or a simulated bus kept in this process. The line side remembers its device,
// settings, options and stop frames, so reopen can build the line again and guard it without the
// caller's help. The simulated side stamps each frame with its own millisecond clock, and dome
// reads back the state it left.
VirtualDomeSink::VirtualDomeSink() : bus_(ptzdome_bus_new(-1)) {
  // start_ is still 0 here, so now() gives the raw clock reading; from then on it counts from this
  // moment: 5000 here and 5250 later make 250.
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

// Not advanced here: the state shown with a frame is the one that frame
// left, however late the clock has ticked since.
std::optional<ptzdome_state> VirtualDomeSink::dome(std::uint8_t wireAddress) {
  if (const ptzdome_dome *known = ptzdome_bus_find(bus_, wireAddress))
    return *ptzdome_dome_state(known);
  // An address the bus does not know is answered from a temporary dome, freed on return; its state
  // is copied out first, and the bus gains no dome by being asked.
  const std::unique_ptr<ptzdome_dome, decltype(&ptzdome_dome_free)> fresh(
      ptzdome_dome_new(wireAddress, now()), &ptzdome_dome_free);
  if (fresh == nullptr)
    return std::nullopt;
  return *ptzdome_dome_state(fresh.get());
}

bool LineSink::open(const std::string &device,
                    const platform::LineSettings &settings,
                    const platform::NetworkLineOptions &options,
                    std::string &error) {
  device_ = device;
  settings_ = settings;
  options_ = options;
  line_ = platform::openLine(device_, settings_, options_, error);
  return line_ != nullptr;
}

bool LineSink::send(const std::uint8_t *bytes, std::size_t count,
                    std::string &error) {
  if (line_ == nullptr) {
    error = device_ + ": the line is closed";
    return false;
  }
  return line_->writeAll(bytes, count, error);
}

bool LineSink::guard(const std::vector<Frame> &stops, std::string &error) {
  // Stored before the attempt, so that reopen guards the new line with them even when this attempt
  // fails.
  stops_ = stops;
  return guardLine(error);
}

bool LineSink::guardLine(std::string &error) {
  if (line_ == nullptr || stops_.empty())
    return true;
  // The stops go as one block, in their order: three cameras make 24 bytes.
  std::vector<std::uint8_t> bytes;
  for (const Frame &frame : stops_)
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  return line_->guard(bytes.data(), bytes.size(), error);
}

bool LineSink::finish(std::string &error) {
  return line_ == nullptr || line_->drain(error);
}

bool LineSink::reopen(std::string &error) {
  if (line_ != nullptr)
    line_->close(); // what it still held is lost with the line
  // Released before the new one opens, so the two never hold the device together. If opening
  // fails, line_ stays null and send reports a closed line.
  line_.reset();
  line_ = platform::openLine(device_, settings_, options_, error);
  return line_ != nullptr && guardLine(error);
}

bool LineSink::onNetwork() const { return platform::isNetworkUrl(device_); }

bool LineSink::stillConnected(std::string &error) {
  if (line_ == nullptr || !onNetwork())
    return true;
  // One read a look: a server that keeps sending cannot hold the caller.
  std::uint8_t ignored[512];
  return line_->read(ignored, sizeof ignored, 0, error) >= 0;
}

void VirtualDomeSink::catchUp() { ptzdome_bus_advance(bus_, now()); }

std::unique_ptr<FrameSink> openSink(const std::string &device,
                                    const platform::LineSettings &settings,
                                    const platform::NetworkLineOptions &options,
                                    std::string &error) {
  if (device.empty())
    return std::make_unique<VirtualDomeSink>();
  auto line = std::make_unique<LineSink>();
  if (!line->open(device, settings, options, error))
    return nullptr;
  return line;
}

} // namespace hostcore
