// Inside the host core: the capabilities document as the XML reader hands
// it over, element by element, to the part that makes Capabilities of it.
// One reader is built per platform: pugixml (capabilities_pugixml.cpp) or
// Windows' own XmlLite (capabilities_xmllite.cpp).
#ifndef PSP_HOSTCORE_CAPABILITIES_READER_H
#define PSP_HOSTCORE_CAPABILITIES_READER_H

#include <string>
#include <utility>
#include <vector>

namespace hostcore::xml {

struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes; // as written
  std::string text; // the character data directly inside, entities resolved
  std::vector<Element> children;

  // The first child of that name, or null.
  const Element *child(const std::string &childName) const;
  // The attribute's value; "" when there is none.
  std::string attribute(const std::string &attributeName) const;
  bool hasAttribute(const std::string &attributeName) const;
};

// Reads a whole document into its root element. On failure returns false
// with the reader's reason and where in the document it arose.
bool read(const char *document, Element &root, std::string &error);

} // namespace hostcore::xml

#endif
