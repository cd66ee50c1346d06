// What a user asks of a camera, built alike by every front end (the script
// runner, jog, identify, send, the JSON API, the control socket, ONVIF) and
// run by one executor: the camera, what is asked (the intent), how long a
// motion it starts may run unless renewed (its lease), and who asked (its
// source, for the log). The answer comes once the frames are written, or
// why they never will be.
#ifndef PSP_COMMON_REQUEST_H
#define PSP_COMMON_REQUEST_H

#include "axes.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace common {

// Continuous motion at these speeds; the axes named take the request's
// lease, the others keep theirs. All zero is the stop.
struct MoveIntent {
  Axes axes;
  Named named{true, true};
};
// The all-stop.
struct StopIntent {};
enum class Lens { Focus, Iris };
// A lens drive: < 0 far or open, > 0 near or close, 0 ends it.
struct LensIntent {
  Lens lens = Lens::Focus;
  std::int32_t drive = 0;
};
// Go to (or store) a preset of the document's range.
struct PresetIntent {
  bool store = false;
  std::int32_t number = 0;
  // A stored preset's name, kept where the gateway keeps them; none keeps
  // the name it had.
  std::optional<std::string> name{};
};
// A driver command number and value passed as they stand (the raw path).
struct CommandIntent {
  std::int32_t command = 0;
  std::int32_t value = 0;
};
// A button of the capabilities document pressed or released.
struct ButtonIntent {
  std::string id;
  bool press = true;
};
// A click on a latched button: a press when it is off, a release when on.
struct ToggleIntent {
  std::string id;
};
// One frame of eight bytes put on the line as it stands, past the driver.
struct FrameIntent {
  std::array<std::uint8_t, 8> bytes{};
};

using Intent =
    std::variant<MoveIntent, StopIntent, LensIntent, PresetIntent,
                 CommandIntent, ButtonIntent, ToggleIntent, FrameIntent>;

// Who asked: the front end or the host's own rule by name ("page",
// "onvif", "script", "watchdog", "shutdown"), the user where one signed
// in, and where from: the client's address, or a script's "FILE:LINE".
struct Source {
  std::string name = "page";
  std::string user;
  std::string where;
  // "onvif admin from 192.0.2.7:51000", "page from 127.0.0.1:40112",
  // "watchdog".
  std::string text() const;
};

struct Request {
  // The configured address; none: the tool's current (or first) camera.
  std::optional<int> camera;
  Intent intent = StopIntent{};
  // How long a motion it starts runs without a renewal before the host
  // stops it. Unset: the console's page lease; zero: none, its requester
  // ends it (a script, a key's press and release).
  std::optional<std::chrono::milliseconds> lease;
  Source source;
  // A page's control socket, whose motion stops when it closes; 0 none.
  std::uint64_t owner = 0;
};

// How a request ended.
enum class Status {
  Done,          // its frames went out whole, or it needed none
  Refused,       // the document or the driver does not allow it
  UnknownCamera, // no driver instance at that address
  LineBusy,      // the line's backlog is full: try again
  Closing,       // the host is shutting down
  LineLost,      // the line failed before its frames went out
  DriverFault,   // the driver sent what is not a frame: nothing went out
  Superseded,    // a later stop for its camera came first: never sent
  Interrupted,   // a stop signal ended it (a script's wait)
};

struct Answer {
  Status status = Status::Done;
  std::int32_t result = 0;     // the driver's result where it gave one
  std::string reason;          // Refused, LineLost, DriverFault
  std::optional<bool> latched; // a latched button's state once written
};

} // namespace common

#endif
