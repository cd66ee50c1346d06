// The capabilities document's XML read with pugixml.
#include "capabilities_reader.h"

#include <pugixml.hpp>

namespace hostcore::xml {
namespace {

// Calls itself once for each nested element. Text on both sides of a child is joined: "a<b/>c"
// gives the text "ac" and a child b.
void copy(const pugi::xml_node &from, Element &to) {
  to.name = from.name();
  for (const pugi::xml_attribute &a : from.attributes())
    to.attributes.emplace_back(a.name(), a.value());
  for (const pugi::xml_node &n : from.children()) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      to.text += n.value();
    } else if (n.type() == pugi::node_element) {
      // The reference to the new child stays good during the call, because the call adds only to
      // that child's own lists and never to this one.
      to.children.emplace_back();
      copy(n, to.children.back());
    }
  }
}

} // namespace

bool read(const char *document, Element &root, std::string &error) {
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed = xml.load_string(document);
  if (!parsed) {
    error = std::string(parsed.description()) + " at offset " +
            std::to_string(parsed.offset);
    return false;
  }
  const pugi::xml_node top = xml.document_element();
  if (!top) {
    error = "no root element";
    return false;
  }
  copy(top, root);
  return true;
}

} // namespace hostcore::xml
