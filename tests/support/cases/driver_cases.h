// Known-answer cases for the eight exported functions, shared by every host
// that runs them (native tests, the dlopen test, the Windows test host).
// Frames are written as on the wire: hex bytes, frames separated by " | ".
#ifndef PELCO_TESTS_DRIVER_CASES_H
#define PELCO_TESTS_DRIVER_CASES_H

#include <cstdint>

namespace cases {

// Builds, at compile time, a table of driver calls with the result and frames each must give.
// Small constexpr functions fill the rows, so a row states only what matters to its call. The
// runner in case_runner.h gives a row a fresh instance made with the row's settings text, picks
// the call by EntryPoint and compares result and recorded frames with the row, so rows share no
// driver state. A new enumerator needs a branch in both callOf and describe, whose switches have
// no default. The capability pieces and model name serve checkDescriptors instead.
enum class EntryPoint { Move, Execute, Event };

// The builders below fill this aggregate by position, so the order of the fields is part of their
// code: swapping two of the same type still compiles but gives wrong rows. Fields that an entry
// point doesn't use hold 0 or "".
struct DriverCase {
  const char *name;
  // Goes to the driver's init unchanged, so a null text and an empty one are separate inputs, each
  // with its own row.
  const char *settings; // nullptr: a null settings text
  EntryPoint entry;     // the exported function the case calls
  // Handed to the driver unclamped, which lets rows probe the limits with INT32_MIN and INT32_MAX.
  std::int32_t a, b, c; // Move: pan, tilt, zoom; Execute: command, value
  // Matched by the driver in full and by case: "AUX", "AUX12" and "aux1" are rows that must send
  // nothing. A failure report shows only the first 20 characters of id and action.
  const char *id;       // Event
  const char *action;   // Event
  // Compared for event rows too, where callOf gives 0, so those rows must hold 0. For Execute the
  // table expects 0 for an accepted command, -1 for an unknown one and -2 for a preset outside 1
  // to 256.
  std::int32_t result;  // Move and Execute
  // Compared as text with what Recorder::frames() builds, so the hex must be uppercase with single
  // blanks, and the pointer must not be null. An accepted call can still send nothing, as command
  // 32 does.
  const char *frames;   // "" when nothing is sent
};

// Address 1 travels as 00, the same byte that null or empty settings give. Rows built on it
// therefore don't show that the settings reach a frame; the rows wrapped in at() with address 6
// do.
constexpr const char *kAddress1 = "<parameter name='address'>1</parameter>";

// Expects result 0. The signs choose direction bits in the fourth byte: pan 02 or 04, tilt 08 or
// 10, zoom 20 or 40, for positive or negative. Pan 100 with zoom -5 thus gives 02 + 40 = 42, and
// the pan speed 11 follows in the fifth byte.
constexpr DriverCase move(const char *name, std::int32_t pan, std::int32_t tilt,
                          std::int32_t zoom, const char *frames) {
  return {name, kAddress1, EntryPoint::Move, pan, tilt, zoom, "", "",
          0,    frames};
}
// Takes the expected result because execute can refuse. A preset travels as its low byte: 256 is
// accepted and sent as 00, while 257 is refused with -2 and sends nothing. For focus and iris the
// sign of the value picks the direction, and 0 stops.
constexpr DriverCase exec(const char *name, std::int32_t command,
                          std::int32_t value, std::int32_t result,
                          const char *frames) {
  // The 0 after value fills the field c, which execute isn't given.
  return {name,   kAddress1, EntryPoint::Execute, command, value, 0, "", "",
          result, frames};
}
// With no result to check, an ignored event shows only as empty frames. Where a press sends two
// frames their order counts: a step is motion and then stop, and OPEN_MENU goes to preset 95
// before setting it.
constexpr DriverCase event(const char *name, const char *id, const char *action,
                           const char *frames) {
  return {name, kAddress1, EntryPoint::Event, 0, 0, 0, id, action, 0, frames};
}
// A settings text, observed through the address of the all-stop frame.
constexpr DriverCase settings(const char *name, const char *text,
                              const char *frames) {
  // Zero motion makes the driver send the stop frame, whose second byte is the low byte of the
  // address less one: 5 gives 04, 0 gives FF, 257 gives 00. A row expecting kStop thus looks the
  // same for address 1, for 257 and for a text in which no element is found.
  return {name, text, EntryPoint::Move, 0, 0, 0, "", "", 0, frames};
}
// Gives a row from another builder different settings. The frames aren't recalculated, so the
// caller writes them for the new address: with address 6 the second byte becomes 05 and the last
// byte of the motion row changes from 07 to 07 xor 05 = 02.
constexpr DriverCase at(const char *settingsText, DriverCase c) {
  // c is a copy taken by value, so no other row changes. The name settings means the field here,
  // not the builder function.
  c.settings = settingsText;
  return c;
}

// The last byte of a frame is the exclusive or of the seven before it; here only A0 and AF count,
// giving 0F.
constexpr const char *kStop = "A0 00 00 00 00 00 AF 0F";

// Order affects only the order of reported failures. Among the settings rows, 4294967297 expects
// FE because the value is held at 2147483647 and one less ends in FE; cut to 32 bits it would be 1
// and give 00.
inline constexpr DriverCase kDriverCases[] = {
    // Settings: which elements are read, and the wire address they give.
    settings("address at the first character",
             "<parameter name='address'>5</parameter>",
             "A0 04 00 00 00 00 AF 0B"),
    settings("last address element wins",
             "<parameter name='address'>5</parameter>"
             "<parameter name='address'>7</parameter>",
             "A0 06 00 00 00 00 AF 09"),
    settings("double quotes and blanks",
             "<parameter name = \"address\" >12</parameter>",
             "A0 0B 00 00 00 00 AF 04"),
    settings("any whitespace around name and =",
             "<parameter\t\n name\r\n=\f\v 'address'\t\t>5</parameter>",
             "A0 04 00 00 00 00 AF 0B"),
    settings("no blank after <parameter",
             "<parametername='address'>5</parameter>",
             "A0 04 00 00 00 00 AF 0B"),
    settings("any non-blank opening delimiter",
             "<parameter name=xaddress'>5</parameter>",
             "A0 04 00 00 00 00 AF 0B"),
    settings("name is case-sensitive",
             "<parameter name='Address'>5</parameter>", kStop),
    settings("empty value is no element",
             "<parameter name='address'></parameter>", kStop),
    settings("value 0 wraps to FF", "<parameter name='address'>0</parameter>",
             "A0 FF 00 00 00 00 AF F0"),
    settings("value without digits gives FF",
             "<parameter name='address'>abc</parameter>",
             "A0 FF 00 00 00 00 AF F0"),
    settings("leading blank skipped",
             "<parameter name='address'> 3</parameter>",
             "A0 02 00 00 00 00 AF 0D"),
    settings("trailing letter ignored",
             "<parameter name='address'>3x</parameter>",
             "A0 02 00 00 00 00 AF 0D"),
    settings("null settings", nullptr, kStop),
    settings("empty settings", "", kStop),
    settings("address 256 is FF", "<parameter name='address'>256</parameter>",
             "A0 FF 00 00 00 00 AF F0"),
    settings("address 257 wraps to 00",
             "<parameter name='address'>257</parameter>", kStop),
    settings("other names ignored",
             "<parameter name='speed'>9</parameter>"
             "<parameter name='address'>3</parameter>"
             "<parameter name='addr'>8</parameter>",
             "A0 02 00 00 00 00 AF 0D"),
    settings("garbage and stray '<' before the element",
             "x<<parameter <parameter name='address'>9</parameter>",
             "A0 08 00 00 00 00 AF 07"),
    settings("value of 64 characters is read",
             "<parameter name='address'>"
             "0000000000000000000000000000000000000000000000000000000000000005"
             "</parameter>",
             "A0 04 00 00 00 00 AF 0B"),
    settings("value of 65 characters is no element",
             "<parameter name='address'>"
             "00000000000000000000000000000000000000000000000000000000000000005"
             "</parameter>",
             kStop),
    settings("unfinished element", "<parameter name='address'>5</param", kStop),
    settings("beyond 32 bits saturates high",
             "<parameter name='address'>4294967297</parameter>",
             "A0 FE 00 00 00 00 AF F1"),
    settings("beyond 32 bits saturates low",
             "<parameter name='address'>-99999999999</parameter>",
             "A0 FF 00 00 00 00 AF F0"),

    // Continuous motion.
    move("pan right, tilt down", 1200, -40, 0, "A0 00 00 12 1C 06 AF 07"),
    move("all zero is all-stop", 0, 0, 0, kStop),
    move("below the first entry keeps the direction bit", 3, 0, 0,
         "A0 00 00 02 00 00 AF 0D"),
    move("fast left", -9000, 0, 0, "A0 00 00 04 3F 00 AF 34"),
    move("fast up", 0, 9000, 0, "A0 00 00 08 00 3F AF 38"),
    move("zoom tele alone", 0, 0, 5, "A0 00 00 20 00 00 AF 2F"),
    move("zoom wide with pan", 100, 0, -5, "A0 00 00 42 11 00 AF 5C"),
    move("32-bit extremes take the top codes", INT32_MAX, INT32_MIN, 0,
         "A0 00 00 12 3F 3F AF 1D"),
    at("<parameter name='address'>6</parameter>",
       move("address reaches the motion frame", 1200, -40, 0,
            "A0 05 00 12 1C 06 AF 02")),

    // Lens and preset commands.
    exec("focus far", 19, -7, 0, "A0 00 01 00 00 00 AF 0E"),
    exec("focus near", 19, 3, 0, "A0 00 02 00 00 00 AF 0D"),
    exec("focus stop", 19, 0, 0, kStop),
    exec("iris open", 20, -1, 0, "A0 00 04 00 00 00 AF 0B"),
    exec("iris close", 20, 1, 0, "A0 00 08 00 00 00 AF 07"),
    exec("iris stop", 20, 0, 0, kStop),
    exec("go to preset 95", 102, 95, 0, "A0 00 00 07 00 5F AF 57"),
    exec("go to preset 255", 102, 255, 0, "A0 00 00 07 00 FF AF F7"),
    exec("go to preset 256 sends 0", 102, 256, 0, "A0 00 00 07 00 00 AF 08"),
    exec("go to preset 0 rejected", 102, 0, -2, ""),
    exec("go to preset 257 rejected", 102, 257, -2, ""),
    exec("go to preset negative rejected", 102, INT32_MIN, -2, ""),
    exec("set preset 1", 103, 1, 0, "A0 00 00 03 00 01 AF 0D"),
    exec("set preset 95", 103, 95, 0, "A0 00 00 03 00 5F AF 53"),
    exec("set preset 0 rejected", 103, 0, -2, ""),
    exec("set preset 257 rejected", 103, 257, -2, ""),
    exec("command 32 accepted", 32, 5, 0, ""),
    exec("command 33 accepted", 33, 5, 0, ""),
    exec("command 104 accepted", 104, 5, 0, ""),
    exec("command 0 unknown", 0, 1, -1, ""),
    exec("command 18 unknown", 18, 1, -1, ""),
    exec("command 21 unknown", 21, 1, -1, ""),
    exec("command 31 unknown", 31, 1, -1, ""),
    exec("command 34 unknown", 34, 1, -1, ""),
    exec("command 101 unknown", 101, 1, -1, ""),
    exec("command 105 unknown", 105, 1, -1, ""),
    exec("command -1 unknown", -1, 1, -1, ""),

    // Button events.
    event("AUX1 press", "AUX1", "press", "A0 00 00 09 00 01 AF 07"),
    event("AUX1 release", "AUX1", "release", "A0 00 00 0B 00 01 AF 05"),
    event("AUX2 press", "AUX2", "press", "A0 00 00 09 00 02 AF 04"),
    event("AUX3 press", "AUX3", "press", "A0 00 00 09 00 03 AF 05"),
    event("AUX4 press", "AUX4", "press", "A0 00 00 09 00 04 AF 02"),
    event("AUX4 release", "AUX4", "release", "A0 00 00 0B 00 04 AF 00"),
    event("AUX1 other action", "AUX1", "click", ""),
    event("AUX1 action is case-sensitive", "AUX1", "Press", ""),
    event("open menu", "OPEN_MENU", "press",
          "A0 00 00 07 00 5F AF 57 | A0 00 00 03 00 5F AF 53"),
    event("close menu", "CLOSE_MENU", "press",
          "A0 00 04 00 00 00 AF 0B | A0 00 00 00 00 00 AF 0F"),
    event("north step", "NORTH", "press",
          "A0 00 00 08 00 01 AF 06 | A0 00 00 00 00 00 AF 0F"),
    event("south step", "SOUTH", "press",
          "A0 00 00 10 00 01 AF 1E | A0 00 00 00 00 00 AF 0F"),
    event("west step", "WEST", "press",
          "A0 00 00 04 01 00 AF 0A | A0 00 00 00 00 00 AF 0F"),
    event("east step", "EAST", "press",
          "A0 00 00 02 01 00 AF 0C | A0 00 00 00 00 00 AF 0F"),
    event("north release", "NORTH", "release", ""),
    event("open menu release", "OPEN_MENU", "release", ""),
    event("east other action", "EAST", "hold", ""),
    event("id is case-sensitive", "aux1", "press", ""),
    event("id is a prefix of an id", "AUX", "press", ""),
    event("id extends an id", "AUX12", "press", ""),
    event("action extends press", "AUX1", "pressed", ""),
    event("action is a prefix of release", "AUX1", "releas", ""),
    event("unknown id", "ZOOM", "press", ""),
    event("empty id", "", "press", ""),
    at("<parameter name='address'>6</parameter>",
       event("address reaches button frames", "AUX1", "press",
             "A0 05 00 09 00 01 AF 02")),
};

// The capabilities document as the host expects it, piece by piece.
inline constexpr const char *kCapabilityPieces[] = {
    "<caps>",
    "<presetRange>1-255</presetRange>",
    "<supports ptz='1' focus='manual' iris='manual'/>",
    "<parameter name='address'>1</parameter>",
    "<element type='button' id='AUX1' icon='1' pos='0,0' label='AUX 1' checked='0'></element>",
    "<element type='button' id='AUX2' icon='2' pos='0,32' label='AUX 2' checked='0'></element>",
    "<element type='button' id='AUX3' icon='3' pos='0,64' label='AUX 3' checked='0'></element>",
    "<element type='button' id='AUX4' icon='4' pos='0,96' label='AUX 4' checked='0'></element>",
    "<element type='button' id='OPEN_MENU' icon='Menu' pos='64,0' label='Open menu'></element>",
    "<element type='button' id='CLOSE_MENU' icon='OK' pos='96,32' label='OK/Close menu'></element>",
    "<element type='button' id='NORTH' icon='AR1N' pos='96,0'></element>",
    "<element type='button' id='SOUTH' icon='AR1S' pos='96,64'></element>",
    "<element type='button' id='WEST' icon='AR1W' pos='64,32'></element>",
    "<element type='button' id='EAST' icon='AR1E' pos='128,32'></element>",
    "<interface><type>RS485</type><settings>4800,8N1</settings></interface>",
    "</caps>",
};

// The model list must hold exactly this text and then null. checkDescriptors also asks for the
// capabilities by this name and by null, and expects the same pointer both times, not merely equal
// text.
constexpr const char *kModelName = "Pelco Spectra P-Protocol";

} // namespace cases

#endif
