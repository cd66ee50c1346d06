// SOAP 1.2 as ONVIF uses it: the namespaces, reading a request envelope,
// writing a response or a fault, and the faults themselves.
#ifndef PSP_ONVIF_SOAP_H
#define PSP_ONVIF_SOAP_H

#include "xml_reader.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace onvif {

namespace ns {
constexpr std::string_view kEnvelope =
    "http://www.w3.org/2003/05/soap-envelope";
constexpr std::string_view kSchema = "http://www.onvif.org/ver10/schema";
constexpr std::string_view kError = "http://www.onvif.org/ver10/error";
constexpr std::string_view kDevice = "http://www.onvif.org/ver10/device/wsdl";
constexpr std::string_view kMedia = "http://www.onvif.org/ver10/media/wsdl";
constexpr std::string_view kPtz = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr std::string_view kImaging = "http://www.onvif.org/ver20/imaging/wsdl";
constexpr std::string_view kNetwork = "http://www.onvif.org/ver10/network/wsdl";
constexpr std::string_view kSecurity =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr std::string_view kUtility =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr std::string_view kAddressing = "http://www.w3.org/2005/08/addressing";
// WS-Discovery's own: the 2005/04 draft and the addressing it refers to.
constexpr std::string_view kDiscovery =
    "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr std::string_view kDiscoveryAddressing =
    "http://schemas.xmlsoap.org/ws/2004/08/addressing";
} // namespace ns

enum class FaultCode { Sender, Receiver, VersionMismatch, MustUnderstand };

struct Fault {
  FaultCode code;
  std::vector<std::string> subcodes; // outermost first, "ter:..." QNames
  std::string reason;
  int status; // the HTTP status it goes with
};

// Thrown by the operations; the front end answers it.
class FaultError : public std::runtime_error {
public:
  explicit FaultError(Fault fault);
  const Fault &fault() const { return fault_; }

private:
  Fault fault_;
};

// env:Sender - ter:InvalidArgVal - ter:<detail>, the usual argument fault.
FaultError invalidArgVal(std::string_view detail, std::string reason);
// env:Sender - ter:InvalidArgs: a missing or malformed argument.
FaultError invalidArgs(std::string reason);
// env:Receiver - ter:Action - ter:<detail>: the device could not do it.
FaultError actionFailed(std::string_view detail, std::string reason,
                        int status = 500);
// env:Receiver - ter:ActionNotSupported [- ter:<detail>].
FaultError notSupported(std::string_view detail, std::string reason);

// A response envelope around the body's content, with every prefix the
// responses use declared.
std::string envelope(std::string_view body);
std::string faultEnvelope(const Fault &fault);

struct Envelope {
  xml::Document doc;
  xml::Node header = nullptr; // null when there is none
  xml::Node operation = nullptr;
};

// Reads a request envelope; throws FaultError for anything that is not a
// SOAP 1.2 envelope with an operation in its body, or that has a header
// block it must understand and does not.
Envelope readEnvelope(std::string_view text);

} // namespace onvif

#endif
