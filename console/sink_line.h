// The bench host's frame sinks as the console's line: the serial port, or
// the in-process virtual dome, whose state the page then draws.
#ifndef PTZCONSOLE_SINK_LINE_H
#define PTZCONSOLE_SINK_LINE_H

#include "console.h"

#include "session.h"

namespace ptzconsole {

class SinkLine final : public Line {
public:
  // dome: the same sink when it is the virtual dome, else null.
  SinkLine(hostcore::FrameSink &sink, hostcore::VirtualDomeSink *dome)
      : sink_(sink), dome_(dome) {}

  void send(const Frame &frame, Clock::time_point now) override;
  std::string describe(const Frame &frame) const override;
  std::optional<DomeState> dome(int address, Clock::time_point now) override;

private:
  hostcore::FrameSink &sink_;
  hostcore::VirtualDomeSink *dome_;
};

} // namespace ptzconsole

#endif
