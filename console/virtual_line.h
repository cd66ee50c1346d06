// The in-process virtual dome as the console's line: frames go to a bus of
// domes (one per address), whose state the page draws.
#ifndef PTZCONSOLE_VIRTUAL_LINE_H
#define PTZCONSOLE_VIRTUAL_LINE_H

#include "console.h"

#include "ptzdome.h"

namespace ptzconsole {

// What a frame means, from the virtual dome's decoder.
std::string frameMeaning(const Frame &frame);

class VirtualLine final : public Line {
public:
  explicit VirtualLine(Clock::time_point origin = Clock::now());
  ~VirtualLine() override;
  VirtualLine(const VirtualLine &) = delete;
  VirtualLine &operator=(const VirtualLine &) = delete;

  void send(const Frame &frame, Clock::time_point now) override;
  std::string describe(const Frame &frame) const override;
  std::optional<DomeState> dome(int address, Clock::time_point now) override;

private:
  std::int64_t milliseconds(Clock::time_point now) const;

  Clock::time_point origin_;
  ptzdome_bus *bus_;
};

} // namespace ptzconsole

#endif
