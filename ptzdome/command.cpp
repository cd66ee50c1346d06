// What a sealed frame asks the dome to do, and its name in words.
#include "frame_bytes.h"
#include "ptzdome.h"

#include <cstdio>
#include <string>

namespace {

using namespace ptzdome;

// Decoding picks one of two paths by the lowest bit of data 2: odd values are looked up in a table
// of numbered commands, even ones are read as combinable motion and lens bits. Both paths fill the
// same command, with its kind, its fields and a meaning in words, and both fall back to one
// unknown result that shows the four data bytes. The end byte and checksum are not examined here,
// so the frame must have been checked before. The remaining functions give fixed names and hex
// text for display.
constexpr std::uint8_t kTopSpeedCode = 63;

// Data 1: lens bits. Anything else in data 1 is a command this dome does
// not know.
constexpr std::uint8_t kFocusFar = 0x01;
constexpr std::uint8_t kFocusNear = 0x02;
constexpr std::uint8_t kIrisOpen = 0x04;
constexpr std::uint8_t kIrisClose = 0x08;
constexpr std::uint8_t kLensBits = 0x0F;

// Data 2: motion bits, combinable; an odd data 2 is an extended command.
constexpr std::uint8_t kExtended = 0x01;
constexpr std::uint8_t kPanRight = 0x02;
constexpr std::uint8_t kPanLeft = 0x04;
constexpr std::uint8_t kTiltUp = 0x08;
constexpr std::uint8_t kTiltDown = 0x10;
constexpr std::uint8_t kZoomTele = 0x20;
constexpr std::uint8_t kZoomWide = 0x40;
// The six motion bits together. Bit 0x01 has already selected the extended path, so on the motion
// path the bit this mask turns away is 0x80.
constexpr std::uint8_t kMotionBits = 0x7E;

struct ExtendedCommand {
  std::uint8_t code;
  ptzdome_kind kind;
  const char *words; // followed by the number from data 4
};

constexpr ExtendedCommand kExtendedCommands[] = {
    {0x03, PTZDOME_SET_PRESET, "set preset"},
    {0x07, PTZDOME_GOTO_PRESET, "go to preset"},
    {0x09, PTZDOME_SET_AUX, "set aux"},
    {0x0B, PTZDOME_CLEAR_AUX, "clear aux"},
};

// -1, 0 or +1 from a pair of opposing bits; 2 when both are set.
constexpr int axis(std::uint8_t bits, std::uint8_t plus, std::uint8_t minus) {
  // With data 2 = 0x12, pan gives +1 from 0x02 and tilt gives -1 from 0x10. With 0x06, both pan
  // bits are set and the result is 2, which the caller refuses.
  const bool p = (bits & plus) != 0;
  const bool m = (bits & minus) != 0;
  return p && m ? 2 : (p ? 1 : (m ? -1 : 0));
}

// Joins the parts of a motion request: "pan right 28, tilt down 6".
void addPart(std::string &words, const std::string &part) {
  if (!words.empty())
    words += ", ";
  words += part;
}

ptzdome_kind unknown(const std::uint8_t *f, ptzdome_command &out) {
  // Resets the whole command, so nothing filled in earlier survives into an unknown result; the
  // address has to be put back afterwards.
  out = ptzdome_command{};
  out.kind = PTZDOME_UNKNOWN;
  out.address = f[kAddressByte];
  std::snprintf(out.meaning, sizeof out.meaning,
                "unknown command %02X %02X %02X %02X", f[kData1], f[kData2],
                f[kData3], f[kData4]);
  return out.kind;
}

ptzdome_kind decodeExtended(const std::uint8_t *f, ptzdome_command &out) {
  // An extended command carries its number in data 4 alone. A nonzero data 1 or data 3 makes even
  // a listed code unknown.
  if (f[kData1] != 0 || f[kData3] != 0)
    return unknown(f, out);
  for (const ExtendedCommand &c : kExtendedCommands) {
    if (c.code != f[kData2])
      continue;
    out.kind = c.kind;
    out.number = f[kData4];
    std::snprintf(out.meaning, sizeof out.meaning, "%s %u", c.words,
                  static_cast<unsigned>(out.number));
    return out.kind;
  }
  return unknown(f, out);
}

ptzdome_kind decodeMotion(const std::uint8_t *f, ptzdome_command &out) {
  const std::uint8_t lens = f[kData1];
  const std::uint8_t motion = f[kData2];
  // The plus side comes first in each pair: right, up, tele, near and open are +1, and the tests
  // below rely on those signs.
  const int pan = axis(motion, kPanRight, kPanLeft);
  const int tilt = axis(motion, kTiltUp, kTiltDown);
  const int zoom = axis(motion, kZoomTele, kZoomWide);
  const int focus = axis(lens, kFocusNear, kFocusFar);
  const int iris = axis(lens, kIrisOpen, kIrisClose);
  const std::uint8_t panSpeed = f[kData3];
  const std::uint8_t tiltSpeed = f[kData4];
  // Opposing bits, foreign bits, a speed beyond the tables or a speed for
  // an axis that is not asked to move: not a request this dome knows.
  if ((lens & ~kLensBits) != 0 || (motion & ~kMotionBits) != 0 || pan == 2 ||
      tilt == 2 || zoom == 2 || focus == 2 || iris == 2 ||
      panSpeed > kTopSpeedCode || tiltSpeed > kTopSpeedCode ||
      (pan == 0 && panSpeed != 0) || (tilt == 0 && tiltSpeed != 0))
    return unknown(f, out);

  // Nothing is stored until the whole request has passed, so a single bad bit rejects all of it,
  // not just its axis. A moving axis with speed 0 does pass.
  out.pan = static_cast<std::int8_t>(pan);
  out.tilt = static_cast<std::int8_t>(tilt);
  out.zoom = static_cast<std::int8_t>(zoom);
  out.pan_speed = panSpeed;
  out.tilt_speed = tiltSpeed;
  out.focus = focus > 0 ? PTZDOME_FOCUS_NEAR
                        : (focus < 0 ? PTZDOME_FOCUS_FAR : PTZDOME_FOCUS_IDLE);
  out.iris = iris > 0 ? PTZDOME_IRIS_OPEN
                      : (iris < 0 ? PTZDOME_IRIS_CLOSE : PTZDOME_IRIS_IDLE);
  // The check above has already forced both speeds to zero here, so a stop is four zero data
  // bytes.
  if (lens == 0 && motion == 0) {
    out.kind = PTZDOME_STOP;
    std::snprintf(out.meaning, sizeof out.meaning, "stop");
    return out.kind;
  }
  out.kind = PTZDOME_MOTION;
  // Data bytes 00 12 1C 06 become "pan right 28, tilt down 6". Zoom, focus and iris have no speed
  // in the frame, so they get words only.
  std::string words;
  if (pan != 0)
    addPart(words, std::string("pan ") + (pan > 0 ? "right " : "left ") +
                       std::to_string(panSpeed));
  if (tilt != 0)
    addPart(words, std::string("tilt ") + (tilt > 0 ? "up " : "down ") +
                       std::to_string(tiltSpeed));
  if (zoom != 0)
    addPart(words, zoom > 0 ? "zoom tele" : "zoom wide");
  if (focus != 0)
    addPart(words, focus > 0 ? "focus near" : "focus far");
  if (iris != 0)
    addPart(words, iris > 0 ? "iris open" : "iris close");
  std::snprintf(out.meaning, sizeof out.meaning, "%s", words.c_str());
  return out.kind;
}

} // namespace

extern "C" {

ptzdome_kind ptzdome_decode(const std::uint8_t *frame, ptzdome_command *out) {
  // Built in a local that starts zeroed and copied out at the end, so the caller's struct may hold
  // anything beforehand and fields that do not apply read as zero.
  ptzdome_command command{};
  command.address = frame[kAddressByte];
  const ptzdome_kind kind = (frame[kData2] & kExtended) != 0
                                ? decodeExtended(frame, command)
                                : decodeMotion(frame, command);
  *out = command;
  return kind;
}

const char *ptzdome_kind_name(ptzdome_kind kind) {
  switch (kind) {
  case PTZDOME_STOP:
    return "stop";
  case PTZDOME_MOTION:
    return "motion";
  case PTZDOME_SET_PRESET:
    return "set_preset";
  case PTZDOME_GOTO_PRESET:
    return "go_to_preset";
  case PTZDOME_SET_AUX:
    return "set_aux";
  case PTZDOME_CLEAR_AUX:
    return "clear_aux";
  // Leaves the switch for the shared return, which also serves values outside the enumeration.
  case PTZDOME_UNKNOWN:
    break;
  }
  return "unknown";
}

const char *ptzdome_focus_name(ptzdome_focus focus) {
  return focus == PTZDOME_FOCUS_NEAR
             ? "near"
             : (focus == PTZDOME_FOCUS_FAR ? "far" : "idle");
}

const char *ptzdome_iris_name(ptzdome_iris iris) {
  return iris == PTZDOME_IRIS_OPEN
             ? "open"
             : (iris == PTZDOME_IRIS_CLOSE ? "close" : "idle");
}

std::size_t ptzdome_format_hex(const std::uint8_t *bytes, std::size_t count,
                               char *text, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Two digits a byte and a space between bytes: 8 bytes need 23 characters, without the
  // terminating zero. Zero bytes are a case apart, since 0 * 3 - 1 would wrap round.
  const std::size_t needed = count == 0 ? 0 : count * 3 - 1;
  std::size_t at = 0;
  // Each write keeps one place free for the terminating zero, so short buffers get a cut text: A0
  // 01 05 into 5 characters gives "A0 0", while the return value is still 8. With size 0 nothing
  // is written.
  for (std::size_t i = 0; i < count && at + 1 < size; ++i) {
    if (i > 0 && at + 1 < size)
      text[at++] = ' ';
    if (at + 1 < size)
      text[at++] = kDigits[bytes[i] >> 4];
    if (at + 1 < size)
      text[at++] = kDigits[bytes[i] & 0x0F];
  }
  if (size > 0)
    text[at] = '\0';
  return needed;
}

} // extern "C"
