// The capabilities document made into Capabilities, whichever XML reader
// read it (capabilities_reader.h).
#include "capabilities.h"
#include "capabilities_reader.h"

#include "tool_rules.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace hostcore {
namespace {

// "A-B" or "A,B" into two 32-bit integers; anything that is not two whole
// decimal numbers is refused, never cut short.
bool parsePair(const std::string &text, char separator, int &a, int &b) {
  // The first separator splits the text: "1-64" gives "1" and "64". One in first place is refused
  // too, so with '-' the first number can't be negative.
  const std::size_t at = text.find(separator);
  if (at == std::string::npos || at == 0)
    return false;
  // Both halves are parsed into locals first, so a and b keep their old values when either half is
  // refused.
  std::int32_t x = 0;
  std::int32_t y = 0;
  if (!common::parseInt32(std::string_view(text).substr(0, at), x) ||
      !common::parseInt32(std::string_view(text).substr(at + 1), y))
    return false;
  a = x;
  b = y;
  return true;
}

} // namespace

// The match is exact and the first of two equal ids wins. The pointer leads into the buttons
// vector, so it holds only while this object lives and its buttons are not changed.
const Button *Capabilities::button(const std::string &id) const {
  for (const Button &b : buttons)
    if (b.id == id)
      return &b;
  return nullptr;
}

const Parameter *Capabilities::parameter(const std::string &name) const {
  for (const Parameter &p : parameters)
    if (p.name == name)
      return &p;
  return nullptr;
}

namespace xml {

const Element *Element::child(const std::string &childName) const {
  for (const Element &c : children)
    if (c.name == childName)
      return &c;
  return nullptr;
}

// An attribute written as "" and one that is absent both come back as ""; hasAttribute tells them
// apart.
std::string Element::attribute(const std::string &attributeName) const {
  for (const auto &[key, value] : attributes)
    if (key == attributeName)
      return value;
  return "";
}

bool Element::hasAttribute(const std::string &attributeName) const {
  return std::any_of(
      attributes.begin(), attributes.end(),
      [&](const auto &attribute) { return attribute.first == attributeName; });
}

} // namespace xml

namespace {

// A missing child and an empty one both give "", so whoever needs the value has to refuse ""
// itself, as parsePair does.
std::string childText(const xml::Element &parent, const std::string &name) {
  const xml::Element *child = parent.child(name);
  return child != nullptr ? child->text : "";
}

// A boolean attribute as XML tools read one: true from its first letter
// (1, t, y, in either case), false otherwise.
bool isTrue(const std::string &value) {
  return !value.empty() &&
         std::string_view("1tTyY").find(value[0]) != std::string_view::npos;
}

bool readButton(const xml::Element &e, Button &b, std::string &error) {
  b.id = e.attribute("id");
  b.icon = e.attribute("icon");
  const std::string pos = e.attribute("pos");
  // "120,40" gives x 120 and y 40. A button without a pos is refused as well, since "" has no
  // separator.
  if (!parsePair(pos, ',', b.x, b.y)) {
    error = "button '" + b.id + "' has a bad pos '" + pos + "'";
    return false;
  }
  b.label = e.attribute("label");
  // Being there is what makes a toggle, whatever the value: checked="false" sets hasChecked and
  // leaves checked false.
  b.hasChecked = e.hasAttribute("checked");
  b.checked = isTrue(e.attribute("checked"));
  return true;
}

bool readCaps(const xml::Element &caps, Capabilities &c, std::string &error) {
  if (caps.name != "caps") {
    error = "no <caps> root element";
    return false;
  }
  const std::string range = childText(caps, "presetRange");
  if (!parsePair(range, '-', c.presetMin, c.presetMax)) {
    error = "bad presetRange '" + range + "'";
    return false;
  }
  // This element is optional: without it the three strings stay empty and the document is still
  // accepted.
  if (const xml::Element *supports = caps.child("supports")) {
    c.ptz = supports->attribute("ptz");
    c.focus = supports->attribute("focus");
    c.iris = supports->attribute("iris");
  }
  // Only direct children of the root are looked at, in document order, and elements of other kinds
  // are passed over without an error.
  for (const xml::Element &e : caps.children) {
    if (e.name == "parameter")
      c.parameters.push_back({e.attribute("name"), e.text});
    if (e.name != "element" || e.attribute("type") != "button")
      continue;
    Button b;
    // One bad button refuses the whole document, not just that button.
    if (!readButton(e, b, error))
      return false;
    c.buttons.push_back(b);
  }
  if (const xml::Element *line = caps.child("interface")) {
    c.interfaceType = childText(*line, "type");
    c.interfaceSettings = childText(*line, "settings");
  }
  return true;
}

} // namespace

bool parseCapabilities(const char *document, Capabilities &out,
                       std::string &error) {
  if (document == nullptr) {
    error = "the driver returned no capabilities document";
    return false;
  }
  // Everything is gathered in locals and copied to the caller's object at the end, so a failure
  // leaves it as it was.
  xml::Element root;
  Capabilities c;
  std::string why;
  if (!xml::read(document, root, why) || !readCaps(root, c, why)) {
    error = "capabilities document: " + why;
    return false;
  }
  out = c;
  return true;
}

} // namespace hostcore
