// libxml2's parser with the options and callbacks that keep it to the
// document's own bytes, and small helpers over its tree.
#include "xml_reader.h"

#include "parser_log.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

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

std::atomic<common::Log *> parserLog{nullptr};

void toLog(std::string_view message) {
  if (common::Log *log = parserLog.load())
    log->peer(common::LogLevel::Debug, "XML parser: " + std::string(message));
}

// One message whole, with where libxml2 found the fault.
void structuredMessage(void * /*unused*/, xmlErrorPtr error) {
  if (error == nullptr || error->message == nullptr)
    return;
  std::string_view text(error->message);
  while (!text.empty() && text.back() == '\n')
    text.remove_suffix(1);
  toLog(text);
}

// libxml2's printf-like messages come in pieces; a line is logged once
// whole, each thread's apart. Variadic, as libxml2's handler type is.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void genericMessage(void * /*unused*/, const char *format, ...) {
  thread_local std::string pending;
  char piece[512];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(piece, sizeof piece, format, arguments);
  va_end(arguments);
  if (length < 0)
    return;
  pending.append(piece,
                 std::min(static_cast<std::size_t>(length), sizeof piece - 1));
  for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
    toLog(std::string_view(pending).substr(0, end));
    pending.erase(0, end + 1);
  }
  if (pending.size() > sizeof piece) { // no line end in sight: said as is
    toLog(pending);
    pending.clear();
  }
}

// libxml2 keeps its handlers per thread: set before every parse.
void catchParserMessages() {
  xmlSetGenericErrorFunc(nullptr, genericMessage);
  xmlSetStructuredErrorFunc(nullptr, structuredMessage);
}

std::string_view view(const xmlChar *text) {
  return text == nullptr
             ? std::string_view()
             : std::string_view(reinterpret_cast<const char *>(text));
}

// Counts a document's markup in one pass without reading it as XML: start
// tags, their attributes and the lengths of their names, past text,
// quoted values, comments, processing instructions and CDATA sections.
// What it misreads is not well-formed, and libxml2 stops at the fault.
class MarkupCount {
public:
  explicit MarkupCount(std::string_view text) : text_(text) {}

  Failure run() {
    while (failure_ == Failure::None &&
           (at_ = text_.find('<', at_)) != std::string_view::npos) {
      ++at_;
      if (skipPast("!--", "-->") || skipPast("![CDATA[", "]]>") ||
          skipPast("?", "?>"))
        continue;
      if (at_ < text_.size() && text_[at_] != '/' && text_[at_] != '!')
        startTag();
    }
    return failure_;
  }

private:
  static bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }

  // Skips a construct that opens with `open` to the end of its `close`.
  bool skipPast(std::string_view open, std::string_view close) {
    if (text_.compare(at_, open.size(), open) != 0)
      return false;
    at_ = text_.find(close, at_ + open.size());
    at_ = at_ == std::string_view::npos ? text_.size() : at_ + close.size();
    return true;
  }

  // A name up to a blank, '=', '/' or '>'; counted and measured.
  std::string_view name() {
    const std::size_t start = at_;
    while (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != '=' &&
           text_[at_] != '/' && text_[at_] != '>' && text_[at_] != '<')
      ++at_;
    if (at_ - start > Bounds::kName)
      failure_ = Failure::NameTooLong;
    else if (++markup_ > Bounds::kMarkup)
      failure_ = Failure::TooMuchMarkup;
    return text_.substr(start, at_ - start);
  }

  void attribute(std::size_t &attributes) {
    const std::string_view named = name();
    if (named.substr(0, 5) == "xmlns" &&
        (named.size() == 5 || named[5] == ':') &&
        ++namespaces_ > Bounds::kNamespaces)
      failure_ = Failure::TooManyNamespaces;
    if (++attributes > Bounds::kAttributes)
      failure_ = Failure::TooManyAttributes;
  }

  void skipBlanks() {
    while (at_ < text_.size() && isBlank(text_[at_]))
      ++at_;
  }

  // The element's name, then each attribute's name and quoted value.
  void startTag() {
    name();
    for (std::size_t attributes = 0; failure_ == Failure::None;) {
      skipBlanks();
      if (at_ >= text_.size() || text_[at_] == '>' || text_[at_] == '/' ||
          text_[at_] == '<')
        return;
      const std::size_t before = at_;
      attribute(attributes);
      skipBlanks();
      if (at_ < text_.size() && text_[at_] == '=')
        ++at_;
      skipBlanks();
      if (at_ < text_.size() && (text_[at_] == '"' || text_[at_] == '\'')) {
        const std::size_t end = text_.find(text_[at_], at_ + 1);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      }
      if (at_ == before)
        ++at_; // a stray '=' or quote: not well-formed, but go on
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t markup_ = 0;
  std::size_t namespaces_ = 0;
  Failure failure_ = Failure::None;
};

} // namespace

std::string describe(Failure failure) {
  switch (failure) {
  case Failure::None:
    return "";
  case Failure::Malformed:
    return "the request is not well-formed XML";
  case Failure::Doctype:
    return "document type declarations are not accepted";
  case Failure::TooManyAttributes:
    return "an element has more than " + std::to_string(Bounds::kAttributes) +
           " attributes";
  case Failure::NameTooLong:
    return "a name is longer than " + std::to_string(Bounds::kName) + " bytes";
  case Failure::TooMuchMarkup:
    return "the request has more than " + std::to_string(Bounds::kMarkup) +
           " elements and attributes";
  case Failure::TooManyNamespaces:
    return "the request declares more than " +
           std::to_string(Bounds::kNamespaces) + " namespaces";
  }
  return "";
}

Document parse(std::string_view text, Failure &failure) {
  catchParserMessages();
  failure = Failure::Malformed;
  if (text.size() > static_cast<std::size_t>(INT_MAX))
    return nullptr;
  failure = MarkupCount(text).run();
  if (failure != Failure::None)
    return nullptr;
  failure = Failure::Malformed;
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

namespace onvif {

void sendParserMessagesTo(common::Log *log) { xml::parserLog.store(log); }

} // namespace onvif
