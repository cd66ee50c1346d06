// Reading the capabilities document with pugixml.
#include "capabilities.h"

#include <pugixml.hpp>

#include <cstdlib>

namespace hostcore {
namespace {

// "A-B" or "A,B" into two integers.
bool parsePair(const std::string &text, char separator, int &a, int &b) {
  const std::size_t at = text.find(separator);
  if (at == std::string::npos || at == 0 || at + 1 == text.size())
    return false;
  char *end = nullptr;
  const std::string first = text.substr(0, at);
  const std::string second = text.substr(at + 1);
  const long x = std::strtol(first.c_str(), &end, 10);
  if (*end != '\0')
    return false;
  const long y = std::strtol(second.c_str(), &end, 10);
  if (*end != '\0')
    return false;
  a = static_cast<int>(x);
  b = static_cast<int>(y);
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
