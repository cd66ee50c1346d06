// The buttons a host may offer: one row each for how the capabilities
// document describes it and what its press and release send.
#ifndef PELCO_SPECTRA_P_BUTTONS_H
#define PELCO_SPECTRA_P_BUTTONS_H

#include "frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace pelco {

// The data bytes of one frame.
struct FrameData {
  std::uint8_t data1;
  std::uint8_t data2;
  std::uint8_t data3;
  std::uint8_t data4;
};

// What one event sends, in order.
struct Sends {
  std::uint8_t count;
  std::array<FrameData, 2> frames;
};

constexpr Sends kSendNothing{0, {}};

struct Button {
  std::string_view id;    // exact and case-sensitive, as the host sends it
  std::string_view icon;  // offered as is
  std::string_view pos;   // x,y, offered as is
  std::string_view label; // empty: no label offered
  bool checkable;         // offered with checked='0'
  Sends press;
  Sends release;
};

// An auxiliary output. No button state: every press sets, every release
// clears.
constexpr Button auxButton(std::string_view id, std::string_view icon,
                           std::string_view pos, std::string_view label,
                           std::uint8_t n) noexcept {
  return {id,
          icon,
          pos,
          label,
          true,
          {1, {FrameData{0, kSetAux, 0, n}}},
          {1, {FrameData{0, kClearAux, 0, n}}}};
}

// The menu keypad acts on press only.
constexpr Button keypadButton(std::string_view id, std::string_view icon,
                              std::string_view pos, std::string_view label,
                              Sends press) noexcept {
  return {id, icon, pos, label, false, press, kSendNothing};
}

// A keypad action: one frame immediately followed by the all-stop frame.
constexpr Sends thenStop(FrameData frame) noexcept {
  return {2, {frame, FrameData{0, 0, 0, 0}}};
}

constexpr std::uint8_t kMenuPreset = 95; // go to 95 opens the camera menu
constexpr std::uint8_t kStepSpeed = 1;   // the arrows move one code-1 step

// In the order the capabilities document lists them.
inline constexpr Button kButtons[] = {
    auxButton("AUX1", "1", "0,0", "AUX 1", 1),
    auxButton("AUX2", "2", "0,32", "AUX 2", 2),
    auxButton("AUX3", "3", "0,64", "AUX 3", 3),
    auxButton("AUX4", "4", "0,96", "AUX 4", 4),
    keypadButton("OPEN_MENU", "Menu", "64,0", "Open menu",
                 {2,
                  {FrameData{0, kGotoPreset, 0, kMenuPreset},
                   FrameData{0, kSetPreset, 0, kMenuPreset}}}),
    keypadButton("CLOSE_MENU", "OK", "96,32", "OK/Close menu",
                 thenStop({kIrisOpen, 0, 0, 0})),
    keypadButton("NORTH", "AR1N", "96,0", "",
                 thenStop({0, kTiltUp, 0, kStepSpeed})),
    keypadButton("SOUTH", "AR1S", "96,64", "",
                 thenStop({0, kTiltDown, 0, kStepSpeed})),
    keypadButton("WEST", "AR1W", "64,32", "",
                 thenStop({0, kPanLeft, kStepSpeed, 0})),
    keypadButton("EAST", "AR1E", "128,32", "",
                 thenStop({0, kPanRight, kStepSpeed, 0})),
};

constexpr std::size_t kButtonCount = std::size(kButtons);

// Whether text, null-terminated, is want exactly. Reads text only up to its
// first byte that differs, so a shorter text is never read past its end.
constexpr bool sameText(const char *text, std::string_view want) noexcept {
  for (std::size_t i = 0; i < want.size(); ++i)
    if (text[i] != want[i])
      return false;
  return text[want.size()] == '\0';
}

// The rows chained by the first byte of their id, so that an id is compared
// whole only with the rows that share its first byte: nearly always one, and
// none for most unknown ids. Links are row + 1; 0 ends a chain.
struct ButtonIndex {
  std::array<std::uint8_t, 256> first; // by first byte
  std::array<std::uint8_t, kButtonCount> next;
};

static_assert(kButtonCount < 255, "a link is one byte");

constexpr ButtonIndex makeButtonIndex() noexcept {
  ButtonIndex index{};
  // Backwards, so that each chain runs in table order.
  for (std::size_t row = kButtonCount; row-- > 0;) {
    const auto initial = static_cast<unsigned char>(kButtons[row].id.front());
    index.next[row] = index.first[initial];
    index.first[initial] = static_cast<std::uint8_t>(row + 1);
  }
  return index;
}

inline constexpr ButtonIndex kButtonIndex = makeButtonIndex();

// The row whose id is exactly id, or null.
constexpr const Button *findButton(const char *id) noexcept {
  for (std::uint8_t link = kButtonIndex.first[static_cast<unsigned char>(*id)];
       link != 0; link = kButtonIndex.next[link - 1u])
    if (sameText(id, kButtons[link - 1u].id))
      return &kButtons[link - 1u];
  return nullptr;
}

// Ids that are not empty (else an empty id's null byte would lead to a row)
// and name one row each; no event sends more frames than a row holds.
constexpr bool rowsWellFormed() noexcept {
  for (const Button &button : kButtons)
    if (button.id.empty() || findButton(button.id.data()) != &button ||
        button.press.count > button.press.frames.size() ||
        button.release.count > button.release.frames.size())
      return false;
  return true;
}
static_assert(rowsWellFormed(), "every id finds its own row");

} // namespace pelco

#endif
