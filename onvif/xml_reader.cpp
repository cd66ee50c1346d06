// libxml2's parser with the options and callbacks that keep it to the
// document's own bytes, and small helpers over its tree.
#include "xml_reader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>

namespace onvif::xml {
namespace {

// No entity substitution (XML_PARSE_NOENT left out), no DTD loading or
// attribute defaults from one, no network, nothing printed, and libxml2's
// built-in size and depth limits kept (XML_PARSE_HUGE left out).
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR |
                         XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

struct ContextDeleter {
  void operator()(xmlParserCtxt *context) const {
    if (context->myDoc != nullptr)
      xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
  }
};

// Called at <!DOCTYPE ...>: records it and stops the parser.
void refuseDoctype(void *userData, const xmlChar * /*name*/,
                   const xmlChar * /*externalId*/,
                   const xmlChar * /*systemId*/) {
  auto *context = static_cast<xmlParserCtxt *>(userData);
  *static_cast<bool *>(context->_private) = true;
  xmlStopParser(context);
}

std::string_view view(const xmlChar *text) {
  return text == nullptr
             ? std::string_view()
             : std::string_view(reinterpret_cast<const char *>(text));
}

} // namespace

Document parse(std::string_view text, Failure &failure) {
  failure = Failure::Malformed;
  if (text.size() > static_cast<std::size_t>(INT_MAX))
    return nullptr;
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(
      xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size())));
  if (context == nullptr)
    return nullptr;
  xmlCtxtUseOptions(context.get(), kOptions);
  bool doctype = false;
  context->_private = &doctype;
  context->sax->internalSubset = refuseDoctype;
  context->sax->externalSubset = refuseDoctype;
  xmlParseDocument(context.get());
  Document doc(context->myDoc);
  context->myDoc = nullptr;
  if (doctype || (doc != nullptr &&
                  (doc->intSubset != nullptr || doc->extSubset != nullptr))) {
    failure = Failure::Doctype;
    return nullptr;
  }
  if (context->wellFormed == 0 || doc == nullptr ||
      xmlDocGetRootElement(doc.get()) == nullptr)
    return nullptr;
  failure = Failure::None;
  return doc;
}

Node rootOf(const Document &doc) { return xmlDocGetRootElement(doc.get()); }

std::string_view localName(Node node) { return view(node->name); }

std::string_view namespaceOf(Node node) {
  return node->ns == nullptr ? std::string_view() : view(node->ns->href);
}

bool is(Node node, std::string_view ns, std::string_view name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE &&
         localName(node) == name && namespaceOf(node) == ns;
}

namespace {
Node elementFrom(Node node) {
  while (node != nullptr && node->type != XML_ELEMENT_NODE)
    node = node->next;
  return node;
}
} // namespace

Node firstElement(Node parent) {
  return parent == nullptr ? nullptr : elementFrom(parent->children);
}

Node nextElement(Node node) { return elementFrom(node->next); }

Node child(Node parent, std::string_view ns, std::string_view name) {
  for (Node node = firstElement(parent); node != nullptr;
       node = nextElement(node))
    if (is(node, ns, name))
      return node;
  return nullptr;
}

std::vector<Node> children(Node parent, std::string_view ns,
                           std::string_view name) {
  std::vector<Node> out;
  for (Node node = firstElement(parent); node != nullptr;
       node = nextElement(node))
    if (is(node, ns, name))
      out.push_back(node);
  return out;
}

std::string text(Node node) {
  std::string out;
  for (Node part = node->children; part != nullptr; part = part->next)
    if (part->type == XML_TEXT_NODE || part->type == XML_CDATA_SECTION_NODE)
      out += view(part->content);
  return out;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

std::string trimmedText(Node node) { return std::string(trim(text(node))); }

namespace {
std::optional<std::string> attributeValue(xmlAttr *attr) {
  if (attr == nullptr)
    return std::nullopt;
  std::string out;
  for (Node part = attr->children; part != nullptr; part = part->next)
    out += view(part->content);
  return out;
}

const xmlChar *xmlText(const std::string &text) {
  return reinterpret_cast<const xmlChar *>(text.c_str());
}
} // namespace

std::optional<std::string> attribute(Node node, std::string_view name) {
  const std::string key(name);
  return attributeValue(xmlHasNsProp(node, xmlText(key), nullptr));
}

std::optional<std::string> attribute(Node node, std::string_view ns,
                                     std::string_view name) {
  const std::string key(name);
  const std::string space(ns);
  return attributeValue(xmlHasNsProp(node, xmlText(key), xmlText(space)));
}

std::optional<std::string> resolvePrefix(Node node, std::string_view prefix) {
  const std::string key(prefix);
  // xmlSearchNs takes a mutable document and node, and changes neither.
  xmlNs *ns = xmlSearchNs(node->doc, const_cast<xmlNode *>(node),
                          prefix.empty() ? nullptr : xmlText(key));
  if (ns == nullptr || ns->href == nullptr)
    return std::nullopt;
  return std::string(view(ns->href));
}

} // namespace onvif::xml
