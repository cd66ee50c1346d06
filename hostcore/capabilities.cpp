// Reading the capabilities document with pugixml.
#include "capabilities.h"

#include <pugixml.hpp>

#include "tool_rules.h"

#include <cstdint>
#include <string_view>

namespace hostcore {
namespace {

// "A-B" or "A,B" into two 32-bit integers; anything that is not two whole
// decimal numbers is refused, never cut short.
bool parsePair(const std::string &text, char separator, int &a, int &b) {
  const std::size_t at = text.find(separator);
  if (at == std::string::npos || at == 0)
    return false;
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

bool parseCapabilities(const char *document, Capabilities &out,
                       std::string &error) {
  if (document == nullptr) {
    error = "the driver returned no capabilities document";
    return false;
  }
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed = xml.load_string(document);
  if (!parsed) {
    error = std::string("capabilities document: ") + parsed.description() +
            " at offset " + std::to_string(parsed.offset);
    return false;
  }
  const pugi::xml_node caps = xml.child("caps");
  if (!caps) {
    error = "capabilities document: no <caps> root element";
    return false;
  }
  Capabilities c;
  const std::string range = caps.child_value("presetRange");
  if (!parsePair(range, '-', c.presetMin, c.presetMax)) {
    error = "capabilities document: bad presetRange '" + range + "'";
    return false;
  }
  const pugi::xml_node supports = caps.child("supports");
  c.ptz = supports.attribute("ptz").value();
  c.focus = supports.attribute("focus").value();
  c.iris = supports.attribute("iris").value();
  for (pugi::xml_node p : caps.children("parameter"))
    c.parameters.push_back({p.attribute("name").value(), p.child_value()});
  for (pugi::xml_node e : caps.children("element")) {
    if (std::string(e.attribute("type").value()) != "button")
      continue;
    Button b;
    b.id = e.attribute("id").value();
    b.icon = e.attribute("icon").value();
    const std::string pos = e.attribute("pos").value();
    if (!parsePair(pos, ',', b.x, b.y)) {
      error = "capabilities document: button '" + b.id + "' has a bad pos '" +
              pos + "'";
      return false;
    }
    b.label = e.attribute("label").value();
    const pugi::xml_attribute checked = e.attribute("checked");
    b.hasChecked = !checked.empty();
    b.checked = checked.as_bool();
    c.buttons.push_back(b);
  }
  const pugi::xml_node line = caps.child("interface");
  c.interfaceType = line.child_value("type");
  c.interfaceSettings = line.child_value("settings");
  out = c;
  return true;
}

} // namespace hostcore
