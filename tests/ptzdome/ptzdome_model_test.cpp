// The dome model, driven by frames as on the wire at times passed in.
#include "hex_bytes.h"
#include "ptzdome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Frames at wire address 00.
constexpr const char *kStop = "A0 00 00 00 00 00 AF 0F";
// The last byte of these frames is the XOR of the others, here A0, 02, 3F and AF, which give 32.
// Change a byte and it has to be worked out again.
constexpr const char *kRight63 = "A0 00 00 02 3F 00 AF 32"; // 80 deg/s
constexpr const char *kRight28 = "A0 00 00 02 1C 00 AF 11"; // 12 deg/s
constexpr const char *kLeft63 = "A0 00 00 04 3F 00 AF 34";
constexpr const char *kDown6 = "A0 00 00 10 00 06 AF 19";  // 0.4 deg/s
constexpr const char *kDown63 = "A0 00 00 10 00 3F AF 20"; // 40 deg/s
constexpr const char *kUp63 = "A0 00 00 08 00 3F AF 38";
// The command byte 12 joins 02 and 10, so this one frame moves both axes: 12 deg/s to the right
// and 0.4 deg/s down.
constexpr const char *kRightDown = "A0 00 00 12 1C 06 AF 07";
constexpr const char *kTele = "A0 00 00 20 00 00 AF 2F";
constexpr const char *kWide = "A0 00 00 40 00 00 AF 4F";
constexpr const char *kFocusNear = "A0 00 02 00 00 00 AF 0D";
constexpr const char *kIrisOpen = "A0 00 04 00 00 00 AF 0B";
constexpr const char *kSet1 = "A0 00 00 03 00 01 AF 0D";
constexpr const char *kGoto1 = "A0 00 00 07 00 01 AF 09";
constexpr const char *kGoto2 = "A0 00 00 07 00 02 AF 0A";
constexpr const char *kAux1 = "A0 00 00 09 00 01 AF 07";
constexpr const char *kAux8 = "A0 00 00 09 00 08 AF 0E";
// One past the last output, to show that such a number changes no aux bit.
constexpr const char *kAux9 = "A0 00 00 09 00 09 AF 0F";
constexpr const char *kClear1 = "A0 00 00 0B 00 01 AF 05";
// 5F is 95, the preset number that opens the menu instead of starting a journey.
constexpr const char *kGoto95 = "A0 00 00 07 00 5F AF 57";
constexpr const char *kSet95 = "A0 00 00 03 00 5F AF 53";
// kRight63 with address 01 and the checksum to match, so that the address is what keeps the dome
// still.
constexpr const char *kOtherAddress = "A0 01 00 02 3F 00 AF 33";

// at is a point on the test's clock, not a delay since the last step. Steps may share a time, or
// go back.
struct Step {
  std::int64_t at;   // milliseconds
  const char *frame; // nullptr: only let time pass
};

struct Expect {
  // Pan lies from 0 to below 360 degrees, tilt from 0 at the horizon to -90 straight down, and
  // zoom from 0 to 100 percent.
  double pan, tilt, zoom;
  // Positive is right and up. A rate stays set when the dome rests against a stop: tilt ends at
  // -90 with a rate of -4000.
  std::int32_t panRate, tiltRate;
  unsigned aux; // bit n-1: output n
  bool menu;
  // The preset the dome is still travelling to, or -1 once it has arrived or the journey was
  // broken off.
  int presetTarget;
};

// steps must not be empty, as the time of the first one starts the dome's clock.
struct ModelCase {
  const char *name;
  std::vector<Step> steps;
  Expect expect;
};

// Positions are rate times elapsed time: 80 deg/s for 5 s is 400, which wraps to 40. When time
// goes back from 1000 to 500, the clock stays at 1000, so the step to 1500 adds half a second, 40
// degrees, and not a whole one.
TEST(PtzdomeModel, StateTable) {
  // Preset travel is much faster than the joystick: from 160 towards 80, 0.1 s brings the dome to
  // 130, so 300 deg/s. From 40 towards 280 the short way leads down through 0, hence 10 after 0.1
  // s. Zoom moves 25 percent a second. Setting a preset does not stop the dome, which is why it
  // goes on turning after kSet1.
  const ModelCase cases[] = {
      // Motion at the table speeds, in hundredths of a degree per second.
      {"pan code 63 for 1 s is 80 degrees",
       {{0, kRight63}, {1000, nullptr}},
       {80, 0, 0, 8000, 0, 0, false, -1}},
      {"pan code 28 for 2.5 s is 30 degrees",
       {{0, kRight28}, {2500, nullptr}},
       {30, 0, 0, 1200, 0, 0, false, -1}},
      {"pan left wraps below 0",
       {{0, kLeft63}, {1000, nullptr}},
       {280, 0, 0, -8000, 0, 0, false, -1}},
      {"pan right wraps past 360",
       {{0, kRight63}, {5000, nullptr}},
       {40, 0, 0, 8000, 0, 0, false, -1}},
      {"pan and tilt together",
       {{0, kRightDown}, {10000, nullptr}},
       {120, -4, 0, 1200, -40, 0, false, -1}},
      {"tilt down stops at straight down",
       {{0, kDown63}, {3000, nullptr}},
       {0, -90, 0, 0, -4000, 0, false, -1}},
      {"tilt up stops at the horizon",
       {{0, kDown63}, {1000, kUp63}, {3000, nullptr}},
       {0, 0, 0, 0, 4000, 0, false, -1}},
      {"stop holds the position",
       {{0, kRight63}, {1000, kStop}, {5000, nullptr}},
       {80, 0, 0, 0, 0, 0, false, -1}},
      {"a new speed takes over from its frame on",
       {{0, kRight63}, {1000, kRight28}, {2000, nullptr}},
       {92, 0, 0, 1200, 0, 0, false, -1}},
      {"time going back counts as none",
       {{1000, kRight63}, {500, nullptr}, {1500, nullptr}},
       {40, 0, 0, 8000, 0, 0, false, -1}},
      {"tilt down code 6 is 0.4 degrees a second",
       {{0, kDown6}, {10000, nullptr}},
       {0, -4, 0, 0, -40, 0, false, -1}},
      {"zoom moves while tele is held",
       {{0, kTele}, {2000, kStop}, {9000, nullptr}},
       {0, 0, 50, 0, 0, 0, false, -1}},
      {"zoom stops at the ends",
       {{0, kTele}, {9000, kWide}, {10000, nullptr}},
       {0, 0, 75, 0, 0, 0, false, -1}},

      // Presets.
      {"go to a stored preset travels there and arrives",
       {{0, kRight63}, {1000, kSet1}, {2000, kGoto1}, {4000, nullptr}},
       {80, 0, 0, 0, 0, 0, false, -1}},
      {"on the way to a preset",
       {{0, kRight63}, {1000, kSet1}, {2000, kGoto1}, {2100, nullptr}},
       {130, 0, 0, 0, 0, 0, false, 1}},
      {"a preset is reached the short way round",
       {{0, kLeft63},
        {1000, kSet1},
        {1000, kRight63},
        {2500, kGoto1},
        {2600, nullptr}},
       {10, 0, 0, 0, 0, 0, false, 1}},
      {"go to an unset preset stays put",
       {{0, kRight63}, {1000, kStop}, {1000, kGoto2}, {3000, nullptr}},
       {80, 0, 0, 0, 0, 0, false, -1}},
      {"motion ends the way to a preset",
       {{0, kRight63},
        {1000, kSet1},
        {2000, kGoto1},
        {2100, kStop},
        {2100, kDown63},
        {2200, nullptr}},
       {130, -4, 0, 0, -4000, 0, false, -1}},

      // Auxiliary outputs.
      {"aux 1 and 8 set, 1 cleared",
       {{0, kAux1}, {10, kAux8}, {20, kClear1}},
       {0, 0, 0, 0, 0, 0x80, false, -1}},
      {"aux 9 does not exist", {{0, kAux9}}, {0, 0, 0, 0, 0, 0, false, -1}},

      // The on-screen menu.
      {"go to preset 95 opens the menu",
       {{0, kGoto95}},
       {0, 0, 0, 0, 0, 0, true, -1}},
      {"the menu takes the joystick, the dome stays",
       {{0, kGoto95}, {0, kSet95}, {0, kRight63}, {1000, nullptr}},
       {0, 0, 0, 0, 0, 0, true, -1}},
      {"iris open is the menu's OK and closes it",
       {{0, kGoto95},
        {0, kSet95},
        {100, kIrisOpen},
        {100, kStop},
        {100, kRight63},
        {1100, nullptr}},
       {80, 0, 0, 8000, 0, 0, false, -1}},
      {"opening the menu stops the dome",
       {{0, kRight63}, {1000, kGoto95}, {2000, nullptr}},
       {80, 0, 0, 0, 0, 0, true, -1}},

      {"frames for another address leave the dome alone",
       {{0, kOtherAddress}, {1000, nullptr}},
       {0, 0, 0, 0, 0, 0, false, -1}},
  };
  for (const ModelCase &c : cases) {
    // Starting the clock at the first step keeps time from passing before the first frame, also in
    // the case that begins at 1000.
    ptzdome_dome *dome = ptzdome_dome_new(0x00, c.steps.front().at);
    ASSERT_NE(dome, nullptr);
    for (const Step &step : c.steps) {
      if (step.frame == nullptr) {
        ptzdome_dome_advance(dome, step.at);
      } else {
        const std::vector<std::uint8_t> f = hexBytes(step.frame);
        // Applying a frame first moves the dome up to step.at at its old rates, then takes the new
        // command: 1 s at 80 deg/s and 1 s at 12 make 92.
        ptzdome_dome_apply(dome, f.data(), step.at);
      }
    }
    // The state belongs to the dome, so the checks come before ptzdome_dome_free.
    const ptzdome_state &s = *ptzdome_dome_state(dome);
    // Folds the outputs into the mask of Expect::aux: with output 8 alone on, i is 7 and the mask
    // is 0x80.
    unsigned aux = 0;
    for (unsigned i = 0; i < PTZDOME_AUX_OUTPUTS; ++i)
      aux |= s.aux[i] ? 1u << i : 0u;
    const Expect &e = c.expect;
    // Positions are sums of floating-point steps and get a tolerance; the rates are whole
    // hundredths and must match exactly.
    EXPECT_NEAR(s.pan, e.pan, 1e-9) << c.name;
    EXPECT_NEAR(s.tilt, e.tilt, 1e-9) << c.name;
    EXPECT_NEAR(s.zoom, e.zoom, 1e-9) << c.name;
    EXPECT_EQ(s.pan_rate, e.panRate) << c.name;
    EXPECT_EQ(s.tilt_rate, e.tiltRate) << c.name;
    EXPECT_EQ(aux, e.aux) << c.name;
    EXPECT_EQ(s.menu_open, e.menu) << c.name;
    EXPECT_EQ(s.preset_target, e.presetTarget) << c.name;
    ptzdome_dome_free(dome);
  }
}

// A motion frame replaces the whole lens state, so the iris frame, which has no focus bit, also
// ends the focus movement.
TEST(PtzdomeModel, LensActionsLastUntilStop) {
  ptzdome_dome *dome = ptzdome_dome_new(0x00, 0);
  ptzdome_dome_apply(dome, hexBytes(kFocusNear).data(), 0);
  EXPECT_EQ(ptzdome_dome_state(dome)->focus, PTZDOME_FOCUS_NEAR);
  ptzdome_dome_apply(dome, hexBytes(kIrisOpen).data(), 10);
  EXPECT_EQ(ptzdome_dome_state(dome)->focus, PTZDOME_FOCUS_IDLE);
  EXPECT_EQ(ptzdome_dome_state(dome)->iris, PTZDOME_IRIS_OPEN);
  ptzdome_dome_apply(dome, hexBytes(kStop).data(), 20);
  EXPECT_EQ(ptzdome_dome_state(dome)->iris, PTZDOME_IRIS_IDLE);
  EXPECT_EQ(ptzdome_dome_state(dome)->frames, 3u);
  ptzdome_dome_free(dome);
}

// Tele runs from 0 to 1000 and gives 25 percent. kRightDown has no zoom bit, so it ends the zoom
// there and moves the dome for one second, to 12 and -0.4, before the preset is stored.
TEST(PtzdomeModel, PresetsKeepTheirPositionsAndMenuPresetIsNotStored) {
  ptzdome_dome *dome = ptzdome_dome_new(0x00, 0);
  ptzdome_dome_apply(dome, hexBytes(kTele).data(), 0);
  ptzdome_dome_apply(dome, hexBytes(kRightDown).data(), 1000);
  ptzdome_dome_apply(dome, hexBytes(kSet1).data(), 2000);
  ptzdome_dome_apply(dome, hexBytes(kSet95).data(), 2000);
  ptzdome_preset p{};
  ASSERT_TRUE(ptzdome_dome_preset(dome, 1, &p));
  EXPECT_NEAR(p.pan, 12, 1e-9);
  EXPECT_NEAR(p.tilt, -0.4, 1e-9);
  EXPECT_NEAR(p.zoom, 25, 1e-9);
  // A null result pointer asks just whether the preset is stored.
  EXPECT_FALSE(ptzdome_dome_preset(dome, 95, nullptr));
  EXPECT_FALSE(ptzdome_dome_preset(dome, 2, nullptr));
  ptzdome_dome_free(dome);
}

// Over 2.5 s, 12 deg/s gives 30.00 and 0.4 deg/s down gives -1.00. The text tells direction in
// words, so its speeds carry no minus sign.
TEST(PtzdomeModel, DescribesTheState) {
  ptzdome_dome *dome = ptzdome_dome_new(0x00, 0);
  ptzdome_dome_apply(dome, hexBytes(kAux1).data(), 0);
  ptzdome_dome_apply(dome, hexBytes(kRightDown).data(), 0);
  ptzdome_dome_advance(dome, 2500);
  char text[200];
  ptzdome_describe_state(ptzdome_dome_state(dome), text, sizeof text);
  EXPECT_STREQ(text, "pan 30.00, tilt -1.00, zoom 0%, panning right 12.00/s, "
                     "tilting down 0.40/s, aux 1 on");
  ptzdome_dome_free(dome);
}

TEST(PtzdomeBus, OneDomePerAddressOrOnlyTheOneAnswered) {
  const std::vector<std::uint8_t> at0 = hexBytes(kRight63);
  const std::vector<std::uint8_t> at4 = hexBytes("A0 04 00 02 3F 00 AF 36");

  // With -1 the bus answers all addresses and adds a dome when a new address first sends a frame.
  ptzdome_bus *all = ptzdome_bus_new(-1);
  EXPECT_NE(ptzdome_bus_apply(all, at4.data(), 0), nullptr);
  EXPECT_NE(ptzdome_bus_apply(all, at0.data(), 500), nullptr);
  // One advance moves both domes, each from its own frame on: 1 s at 80 deg/s for address 04, half
  // a second for address 00.
  ptzdome_bus_advance(all, 1000);
  ASSERT_EQ(ptzdome_bus_count(all), 2u);
  // Index 0 is 04, not 00: the domes stand in order of their first frame, not of address.
  EXPECT_EQ(ptzdome_dome_state(ptzdome_bus_dome(all, 0))->address, 0x04);
  EXPECT_NEAR(ptzdome_dome_state(ptzdome_bus_find(all, 0x04))->pan, 80, 1e-9);
  EXPECT_NEAR(ptzdome_dome_state(ptzdome_bus_find(all, 0x00))->pan, 40, 1e-9);
  // Looking up an address does not create a dome for it.
  EXPECT_EQ(ptzdome_bus_find(all, 0x01), nullptr);
  ptzdome_bus_free(all);

  ptzdome_bus *one = ptzdome_bus_new(0x04);
  // A frame for another address is answered with null and adds no dome, so the count below stays
  // at 1.
  EXPECT_EQ(ptzdome_bus_apply(one, at0.data(), 0), nullptr);
  EXPECT_NE(ptzdome_bus_apply(one, at4.data(), 0), nullptr);
  EXPECT_EQ(ptzdome_bus_count(one), 1u);
  ptzdome_bus_free(one);
}

} // namespace
