// The constant descriptors: model list and capabilities document.
#ifndef PELCO_SPECTRA_P_DESCRIPTORS_H
#define PELCO_SPECTRA_P_DESCRIPTORS_H

#include "buttons.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace pelco {

// One model name, then the terminating null.
extern const char *const kModelList[2];

namespace detail {

// The capabilities document, piece by piece, handed to out in order. No
// whitespace between elements, single quotes around every attribute.
template <typename Out> constexpr void writeCapabilities(Out &out) {
  out("<caps>"
      "<presetRange>1-255</presetRange>"
      "<supports ptz='1' focus='manual' iris='manual'/>"
      "<parameter name='address'>1</parameter>");
  for (const Button &button : kButtons) {
    out("<element type='button' id='");
    out(button.id);
    out("' icon='");
    out(button.icon);
    out("' pos='");
    out(button.pos);
    if (!button.label.empty()) {
      out("' label='");
      out(button.label);
    }
    if (button.checkable)
      out("' checked='0");
    out("'></element>");
  }
  out("<interface><type>RS485</type><settings>4800,8N1</settings></interface>"
      "</caps>");
}

// Counts the pieces' characters.
struct TextSize {
  std::size_t size = 0;
  constexpr void operator()(std::string_view piece) noexcept {
    size += piece.size();
  }
};

// Copies the pieces one after another, leaving the final null.
template <std::size_t Size> struct TextCopy {
  std::array<char, Size + 1> text{};
  std::size_t at = 0;
  constexpr void operator()(std::string_view piece) noexcept {
    for (const char c : piece)
      text[at++] = c;
  }
};

constexpr std::size_t capabilitiesSize() noexcept {
  TextSize size;
  writeCapabilities(size);
  return size.size;
}

template <std::size_t Size>
constexpr std::array<char, Size + 1> makeCapabilities() noexcept {
  TextCopy<Size> copy;
  writeCapabilities(copy);
  return copy.text;
}

} // namespace detail

// Null-terminated; built at compile time from the button table.
inline constexpr auto kCapabilitiesXml =
    detail::makeCapabilities<detail::capabilitiesSize()>();

static_assert(kCapabilitiesXml.size() - 1 == 1009,
              "the capabilities document is 1,009 characters");

} // namespace pelco

#endif
