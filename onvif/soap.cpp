// Envelopes and faults.
#include "soap.h"

#include "xml_writer.h"

#include <array>
#include <utility>

namespace onvif {

// Reads request envelopes and writes responses and faults. readEnvelope parses the text, checks
// the root and the header blocks, and hands back the first element of the body as the operation;
// what it rejects is thrown as a FaultError. The small builders fill in the code, subcodes and
// HTTP status of the common faults, and faultEnvelope turns such a Fault into XML through the same
// envelope function that wraps ordinary responses. The base class copies the reason before the
// fault is moved into the member.
FaultError::FaultError(Fault fault)
    : std::runtime_error(fault.reason), fault_(std::move(fault)) {}

FaultError invalidArgVal(std::string_view detail, std::string reason) {
  return FaultError({FaultCode::Sender,
                     {"ter:InvalidArgVal", "ter:" + std::string(detail)},
                     std::move(reason),
                     400});
}

FaultError invalidArgs(std::string reason) {
  return FaultError(
      {FaultCode::Sender, {"ter:InvalidArgs"}, std::move(reason), 400});
}

// The caller may choose the HTTP status here, unlike in the other builders.
FaultError actionFailed(std::string_view detail, std::string reason,
                        int status) {
  return FaultError({FaultCode::Receiver,
                     {"ter:Action", "ter:" + std::string(detail)},
                     std::move(reason),
                     status});
}

// An empty detail leaves a single subcode; otherwise the detail follows it, as the inner one.
FaultError notSupported(std::string_view detail, std::string reason) {
  std::vector<std::string> subcodes{"ter:ActionNotSupported"};
  if (!detail.empty())
    subcodes.push_back("ter:" + std::string(detail));
  return FaultError(
      {FaultCode::Receiver, std::move(subcodes), std::move(reason), 500});
}

namespace {

// Prefixes appear in element names and also inside fault subcode text such as "ter:Action", so one
// must be declared here before a response uses it. The array size has to follow the list.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7>
    kPrefixes{{{"xmlns:env", ns::kEnvelope},
               {"xmlns:ter", ns::kError},
               {"xmlns:tt", ns::kSchema},
               {"xmlns:tds", ns::kDevice},
               {"xmlns:trt", ns::kMedia},
               {"xmlns:tptz", ns::kPtz},
               {"xmlns:timg", ns::kImaging}}};

std::string_view codeName(FaultCode code) {
  switch (code) {
  case FaultCode::Sender:
    return "env:Sender";
  case FaultCode::Receiver:
    return "env:Receiver";
  case FaultCode::VersionMismatch:
    return "env:VersionMismatch";
  case FaultCode::MustUnderstand:
    return "env:MustUnderstand";
  }
  // Reached only by a value that is none of the enumerators.
  return "env:Receiver";
}

} // namespace

// The body is inserted as it stands, so it must already be escaped, well-formed XML.
std::string envelope(std::string_view body) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope";
  for (const auto &[name, uri] : kPrefixes) {
    out += ' ';
    out += name;
    out += "=\"";
    out += uri;
    out += '"';
  }
  out += "><env:Body>";
  out += body;
  out += "</env:Body></env:Envelope>\n";
  return out;
}

std::string faultEnvelope(const Fault &fault) {
  xml::Writer w;
  w.open("env:Fault").open("env:Code").leaf("env:Value", codeName(fault.code));
  // Subcodes nest: each one opens inside the one before and stays open. With "ter:Action" and a
  // detail, two are open after this loop, and the next loop closes both before env:Code is closed.
  for (const std::string &subcode : fault.subcodes)
    w.open("env:Subcode").leaf("env:Value", subcode);
  for (std::size_t i = 0; i < fault.subcodes.size(); ++i)
    w.close();
  w.close()
      .open("env:Reason")
      .leaf("env:Text", fault.reason, {{"xml:lang", "en"}})
      .close()
      .close();
  return envelope(w.str());
}

namespace {

// Decided by namespace alone, whatever the block's local name; both addressing versions count.
bool understood(xml::Node block) {
  const std::string_view space = xml::namespaceOf(block);
  return space == ns::kSecurity || space == ns::kAddressing ||
         space == ns::kDiscoveryAddressing;
}

// A missing attribute, or a value other than "true" or "1", makes the block optional.
bool mustUnderstand(xml::Node block) {
  const auto flag = xml::attribute(block, ns::kEnvelope, "mustUnderstand");
  if (!flag)
    return false;
  const std::string_view value = xml::trim(*flag);
  return value == "true" || value == "1";
}

// Blocks that are not understood but not marked are passed over; the first marked one ends the
// request.
void checkHeader(xml::Node header) {
  for (xml::Node block = xml::firstElement(header); block != nullptr;
       block = xml::nextElement(block))
    if (mustUnderstand(block) && !understood(block))
      throw FaultError({FaultCode::MustUnderstand,
                        {},
                        "header block " + std::string(xml::localName(block)) +
                            " is not understood",
                        500});
}

} // namespace

Envelope readEnvelope(std::string_view text) {
  Envelope out;
  xml::Failure failure = xml::Failure::None;
  out.doc = xml::parse(text, failure);
  // Text that is not well formed, or that carries a DOCTYPE, gets the ter:WellFormed subcode;
  // other parse failures go out without one.
  if (failure == xml::Failure::Malformed || failure == xml::Failure::Doctype)
    throw FaultError(
        {FaultCode::Sender, {"ter:WellFormed"}, xml::describe(failure), 400});
  if (failure != xml::Failure::None)
    throw FaultError({FaultCode::Sender, {}, xml::describe(failure), 400});
  const xml::Node root = xml::rootOf(out.doc);
  // A SOAP 1.1 envelope ends here too, as its namespace differs.
  if (!xml::is(root, ns::kEnvelope, "Envelope"))
    throw FaultError(
        {FaultCode::VersionMismatch, {}, "expected a SOAP 1.2 envelope", 500});
  out.header = xml::child(root, ns::kEnvelope, "Header");
  // Checked before the body, so an unknown mandatory block is reported even when the body is
  // empty.
  checkHeader(out.header);
  out.operation = xml::firstElement(xml::child(root, ns::kEnvelope, "Body"));
  if (out.operation == nullptr)
    throw invalidArgs("the body holds no operation");
  return out;
}

} // namespace onvif
