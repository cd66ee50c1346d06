// The console's outcomes and the driver's results as the front end's.
#include "console_backend.h"

#include "pelco_spectra_p.h"

namespace onvifhost {

using console::Console;
using console::Requester;

ConsoleBackend::ConsoleBackend(std::chrono::milliseconds lensLease)
    : lensLease_(lensLease) {}

namespace {

// A zero lease is none: a key's press and release come as a pair.
Requester leased(std::chrono::milliseconds lease) {
  Requester from;
  from.source = kSource;
  from.lease = lease;
  from.expiry = kTimeoutSource;
  return from;
}

} // namespace

// A line that has failed takes nothing more, whatever the console answers.
template <typename Call> onvif::Result ConsoleBackend::run(Call call) {
  if (console_->lineFailed())
    return onvif::Result::LineFailed;
  const Console::Outcome outcome = call(*console_);
  switch (outcome.status) {
  case Console::Status::Queued: // goes out at the line's pace
    return onvif::Result::Done;
  case Console::Status::Done:
    return outcome.result == ZEVDLL_OK ? onvif::Result::Done
                                       : onvif::Result::Refused;
  case Console::Status::Refused:
  case Console::Status::DriverFault:
    return onvif::Result::Refused;
  case Console::Status::LineLost:
    return onvif::Result::LineFailed;
  case Console::Status::UnknownCamera:
    return onvif::Result::UnknownCamera;
  case Console::Status::LineBusy:
    return onvif::Result::LineBusy;
  case Console::Status::Closing:
    return onvif::Result::Closing;
  }
  return onvif::Result::Refused;
}

// The timeout, rounded up to the watchdog's milliseconds, is the lease of
// the axes the request named.
onvif::Result ConsoleBackend::move(int camera, onvif::Axes axes,
                                   onvif::Named named, onvif::Micros timeout,
                                   onvif::Clock::time_point now) {
  Requester from =
      leased(std::chrono::ceil<std::chrono::milliseconds>(timeout));
  from.named = named;
  return run([&](Console &c) {
    return c.move(camera, axes.pan, axes.tilt, axes.zoom, now, from);
  });
}

onvif::Result ConsoleBackend::stop(int camera, onvif::Clock::time_point now) {
  return run([&](Console &c) {
    return c.move(camera, 0, 0, 0, now, leased(lensLease_));
  });
}

onvif::Axes ConsoleBackend::motion(int camera) const {
  return console_ != nullptr ? console_->motion(camera) : onvif::Axes{};
}

onvif::Result ConsoleBackend::execute(int camera, std::int32_t command,
                                      std::int32_t value,
                                      onvif::Clock::time_point now,
                                      const Requester &from) {
  return run(
      [&](Console &c) { return c.execute(camera, command, value, now, from); });
}

onvif::Result ConsoleBackend::focus(int camera, std::int32_t direction,
                                    onvif::Clock::time_point now) {
  return execute(camera, ZEVDLL_CMD_FOCUS, direction, now, leased(lensLease_));
}

onvif::Result ConsoleBackend::iris(int camera, std::int32_t direction,
                                   onvif::Clock::time_point now) {
  return execute(camera, ZEVDLL_CMD_IRIS, direction, now, leased(lensLease_));
}

onvif::Result ConsoleBackend::gotoPreset(int camera, std::int32_t preset,
                                         onvif::Clock::time_point now) {
  return execute(camera, ZEVDLL_CMD_GOTO_PRESET, preset, now, leased({}));
}

onvif::Result ConsoleBackend::setPreset(int camera, std::int32_t preset,
                                        onvif::Clock::time_point now) {
  return execute(camera, ZEVDLL_CMD_SET_PRESET, preset, now, leased({}));
}

// A keypad button's press may start a motion that its release ends; the
// front end sends both for a key, so the pair needs no lease either.
onvif::Result ConsoleBackend::button(int camera, const std::string &id,
                                     bool press, onvif::Clock::time_point now) {
  return run([&](Console &c) {
    return c.event(camera, id, press ? "press" : "release", now, leased({}));
  });
}

} // namespace onvifhost
