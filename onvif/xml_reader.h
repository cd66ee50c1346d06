// Reading requests with libxml2, safely: no DTD, no entities, no network,
// and elements matched by namespace URI and local name, never by prefix.
#ifndef PSP_ONVIF_XML_READER_H
#define PSP_ONVIF_XML_READER_H

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace onvif::xml {

struct DocumentDeleter {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

enum class Failure {
  None,
  Malformed,
  Doctype,
  TooManyAttributes, // on one element, namespace declarations included
  NameTooLong,       // an element's or an attribute's, with its prefix
  TooMuchMarkup,     // elements and attributes in the whole document
  TooManyNamespaces, // declared in the whole document
};

// What a document may hold at most. libxml2 compares each new attribute
// of an element with those before it, and looks each prefixed name up
// through every namespace declared around it, so its cost grows with the
// square of those counts; these keep the cost of any request the front end
// takes to a small fraction of a frame time, and are far beyond what an
// ONVIF client sends (a few dozen elements, a few dozen namespace
// declarations on its envelope).
struct Bounds {
  static constexpr std::size_t kAttributes = 128; // on one element
  static constexpr std::size_t kName = 256;       // bytes
  static constexpr std::size_t kMarkup = 1024;    // elements and attributes
  static constexpr std::size_t kNamespaces = 128; // declarations
};

// Why a document was refused, in words, for a fault's reason.
std::string describe(Failure failure);

// Parses a whole document. Its markup is first counted against Bounds, in
// one pass, and a document beyond them is refused before libxml2 reads it.
// A document type declaration stops the parser where it stands, before
// anything it declares is read: SOAP messages carry none, and refusing
// them outright leaves nothing to expand or fetch. Null with the failure
// for those and for anything not well-formed.
Document parse(std::string_view text, Failure &failure);

using Node = const xmlNode *;

Node rootOf(const Document &doc);
bool is(Node node, std::string_view ns, std::string_view name);
std::string_view localName(Node node);
std::string_view namespaceOf(Node node); // empty when none

// Element children only, in document order.
Node firstElement(Node parent);
Node nextElement(Node node);
// The first child element with that namespace and name, or null.
Node child(Node parent, std::string_view ns, std::string_view name);
std::vector<Node> children(Node parent, std::string_view ns,
                           std::string_view name);

// The text directly inside the element, as written / with the white space
// at both ends removed (the collapse of tokens, numbers and booleans).
std::string text(Node node);
std::string trimmedText(Node node);

// An attribute without namespace, or one in `ns`.
std::optional<std::string> attribute(Node node, std::string_view name);
std::optional<std::string> attribute(Node node, std::string_view ns,
                                     std::string_view name);

// The namespace a QName's prefix (empty: the default namespace) stands for
// where `node` is; nullopt when it is not declared there.
std::optional<std::string> resolvePrefix(Node node, std::string_view prefix);

std::string_view trim(std::string_view text);

} // namespace onvif::xml

#endif
