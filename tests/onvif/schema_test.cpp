// Every answer the front end gives, validated against the ONVIF schemas:
// each operation of each service with a request a client would send, and
// the faults. The schemas are read from the ONVIF reference folder beside
// the project (its WSDLs' own schemas, and onvif.xsd), with the four it
// imports from the web given by the small stand-ins in schemas/. Without
// that folder the test is skipped, saying why.
//
// usage: onvif_schema_test WSDL_FOLDER STAND_IN_FOLDER [gtest options]
#include "onvif_fixture.h"
#include "services.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>

#include <fstream>
#include <set>
#include <sstream>

namespace onvif::testing {
namespace {

// What ctest reports as skipped (SKIP_RETURN_CODE).
constexpr int kSkipped = 77;

// Both folders are set by main before RUN_ALL_TESTS and only read after that. They must be in
// place first, because the schemas are loaded inside a test, on the first call of schemas().
std::string wsdlFolder;
std::string standInFolder;

// The schemas onvif.xsd imports by URL, and the stand-in for each.
const std::map<std::string, std::string> &standIns() {
  // Built once, on the first lookup. loadEntity compares the whole URL, so each key must be
  // spelled exactly as the schemaLocation it answers; another scheme or a trailing slash would
  // miss the entry and the import would be refused.
  static const std::map<std::string, std::string> files{
      {"https://www.w3.org/2005/05/xmlmime", "xmlmime.xsd"},
      {"https://www.w3.org/2003/05/soap-envelope", "soap-envelope.xsd"},
      {"http://docs.oasis-open.org/wsn/b-2.xsd", "wsn-b-2.xsd"},
      {"https://www.w3.org/2004/08/xop/include", "xop-include.xsd"}};
  return files;
}

// Nothing is fetched: a URL that has no stand-in fails the schema.
xmlParserInputPtr loadEntity(const char *url, const char * /*id*/,
                             xmlParserCtxtPtr context) {
  // A std::string cannot be made from a null pointer, so null becomes an empty name, which matches
  // no entry.
  const std::string name = url != nullptr ? url : "";
  const auto found = standIns().find(name);
  if (found != standIns().end())
    return xmlNewInputFromFile(context,
                               (standInFolder + "/" + found->second).c_str());
  // A prefix test, so "https" is refused as well. It has to come after the lookup, since the
  // mapped URLs begin with "http" too.
  if (name.rfind("http", 0) == 0)
    return nullptr;
  // What is left is a local path, such as an extracted service schema or the onvif.xsd copy in the
  // scratch folder.
  return xmlNewInputFromFile(context, url);
}

// One deleter for the libxml2 types used here, the overload being picked by pointer type; an Owned
// of another type needs its own overload. unique_ptr does not call the deleter for null, so a
// failed libxml2 call needs no extra handling.
struct XmlFree {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
  void operator()(xmlSchema *schema) const { xmlSchemaFree(schema); }
  void operator()(xmlSchemaParserCtxt *c) const { xmlSchemaFreeParserCtxt(c); }
  void operator()(xmlSchemaValidCtxt *c) const { xmlSchemaFreeValidCtxt(c); }
};
template <typename T> using Owned = std::unique_ptr<T, XmlFree>;

void collect(void *into, xmlError *error) {
  std::string &out = *static_cast<std::string *>(into);
  out += "line " + std::to_string(error->line) + ": " +
         (error->message != nullptr ? error->message : "?");
}

const char *const kXs = "http://www.w3.org/2001/XMLSchema";

// Searches depth first in document order and returns the first match, or null, also for a null
// start. The namespace is compared by its URI, so it does not matter which prefix a WSDL gives to
// XML Schema.
xmlNode *firstSchema(xmlNode *node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE)
      continue;
    if (node->ns != nullptr && xmlStrEqual(node->ns->href, BAD_CAST kXs) != 0 &&
        xmlStrEqual(node->name, BAD_CAST "schema") != 0)
      return node;
    // A WSDL keeps its schema below other elements, so an element that does not match is searched
    // inside before its next sibling is tried.
    if (xmlNode *inner = firstSchema(node->children))
      return inner;
  }
  return nullptr;
}

// libxml2 holds content models to the Unique Particle Attribution rule,
// which the ONVIF schemas break where an optional element is followed by
// a wildcard that could take it too. No answer carries an extension, so
// the wildcards for the schema's own namespace are narrowed to other
// namespaces: a stricter check, and one libxml2 compiles.
std::string narrowWildcards(std::string text) {
  // Only this exact spelling, with double quotes, is found. The extracted schemas meet it because
  // they are narrowed after libxml2 has written them out, which puts this value in double quotes.
  const std::string from = "namespace=\"##targetNamespace\"";
  // The search resumes at the replaced place. The new text does not contain the searched one, so
  // each round leaves one match fewer and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at))
    text.replace(at, from.size(), "namespace=\"##other\"");
  return text;
}

// onvif.xsd and the common.xsd it includes, narrowed, in `folder`.
bool copyTypes(const ScratchFolder &folder, std::string &error) {
  // Both copies keep their names and share one folder, so that the include in onvif.xsd still
  // finds its target.
  for (const char *name : {"onvif.xsd", "common.xsd"}) {
    std::ifstream in(wsdlFolder + "/ver10/schema/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::ofstream out(folder.file(name), std::ios::binary);
    out << narrowWildcards(text.str());
    // A source that could not be opened leaves `in` failed, so a missing file is named here
    // instead of surfacing later as an empty schema.
    if (!in || !out) {
      error = std::string(name) + ": not read or not written";
      return false;
    }
  }
  return true;
}

// A WSDL's own schema as a document of its own, with the namespaces its
// definitions declare, its wildcards narrowed and its import of onvif.xsd
// made the narrowed copy's; saved in `folder`, whose path is returned.
std::string extractSchema(const std::string &wsdl, const ScratchFolder &folder,
                          const std::string &name, std::string &error) {
  const Owned<xmlDoc> source(
      xmlReadFile(wsdl.c_str(), nullptr, XML_PARSE_NONET));
  // An unreadable WSDL and one without a schema both end as null here and share one error. Past
  // that check `source` is known to be non-null, which the namespace loop below relies on.
  xmlNode *schema =
      source ? firstSchema(xmlDocGetRootElement(source.get())) : nullptr;
  if (schema == nullptr) {
    error = wsdl + ": no schema";
    return {};
  }
  Owned<xmlDoc> out(xmlNewDoc(BAD_CAST "1.0"));
  // A deep copy, set as the root of `out` so that `out` frees it. The source document keeps its
  // own tree, and each tree is freed once.
  xmlNode *copy = xmlDocCopyNode(schema, out.get(), 1);
  xmlDocSetRootElement(out.get(), copy);
  // Type names refer to prefixes the definitions element declares.
  for (xmlNs *ns = xmlDocGetRootElement(source.get())->nsDef; ns != nullptr;
       ns = ns->next)
    if (ns->prefix != nullptr &&
        xmlSearchNs(out.get(), copy, ns->prefix) == nullptr)
      xmlNewNs(copy, ns->href, ns->prefix);
  // Only direct children are looked at, as imports stand at the top level of a schema. Each import
  // gets the same location whatever its namespace, so this rests on onvif.xsd being the one schema
  // a WSDL's own schema imports. A location already present is replaced.
  for (xmlNode *child = copy->children; child != nullptr; child = child->next)
    if (child->type == XML_ELEMENT_NODE &&
        xmlStrEqual(child->name, BAD_CAST "import") != 0)
      xmlSetProp(child, BAD_CAST "schemaLocation",
                 BAD_CAST folder.file("onvif.xsd").c_str());
  xmlChar *text = nullptr;
  int size = 0;
  // libxml2 allocates this buffer, so it is released with xmlFree, after the string has taken its
  // own copy by length.
  xmlDocDumpMemory(out.get(), &text, &size);
  std::string path = folder.file(name + ".xsd");
  std::ofstream file(path, std::ios::binary);
  file << narrowWildcards(std::string(reinterpret_cast<const char *>(text),
                                      static_cast<std::size_t>(size)));
  xmlFree(text);
  // The path is returned even when writing failed, so the caller must go by `error`. The stream
  // closes on return, before the schema parser opens the file.
  if (!file)
    error = path + ": not written";
  return path;
}

// The four services' schemas, with onvif.xsd and the envelope, as one.
class Schemas {
public:
  // Builds one schema that only imports the others and compiles it, since a validation context
  // takes a single schema while an answer mixes the namespaces of the envelope, the service and
  // onvif.xsd. `error` must be empty on entry: after extractSchema, its being empty is what counts
  // as success.
  bool load(std::string &error) {
    const struct {
      const char *name, *wsdl;
      std::string_view ns;
    } services[] = {
        {"device", "/ver10/device/wsdl/devicemgmt.wsdl", ns::kDevice},
        {"media", "/ver10/media/wsdl/media.wsdl", ns::kMedia},
        {"ptz", "/ver20/ptz/wsdl/ptz.wsdl", ns::kPtz},
        {"imaging", "/ver20/imaging/wsdl/imaging.wsdl", ns::kImaging}};
    // A schema may not import its own target namespace, so the root takes one that none of the
    // imported schemas has.
    std::string root = std::string(R"(<xs:schema xmlns:xs=")") + kXs +
                       R"(" targetNamespace="urn:psp:tests:all">)";
    // The root is later parsed from memory with no URL, so its schemaLocation paths have no base
    // to resolve against: a relative folder argument is taken from the working directory.
    root += "<xs:import namespace=\"" + std::string(ns::kEnvelope) +
            "\" schemaLocation=\"" + standInFolder + "/soap-envelope.xsd\"/>";
    // The copies must exist before xmlSchemaParse runs, because it follows the import in each
    // extracted schema to the onvif.xsd written here.
    if (!copyTypes(folder_, error))
      return false;
    for (const auto &service : services) {
      const std::string path = extractSchema(wsdlFolder + service.wsdl, folder_,
                                             service.name, error);
      if (!error.empty())
        return false;
      root += "<xs:import namespace=\"" + std::string(service.ns) +
              "\" schemaLocation=\"" + path + "\"/>";
    }
    root += "</xs:schema>";
    // The schema refers to its document, which lives as long.
    root_.reset(xmlReadMemory(root.data(), static_cast<int>(root.size()),
                              nullptr, nullptr, XML_PARSE_NONET));
    const Owned<xmlSchemaParserCtxt> parser(
        xmlSchemaNewDocParserCtxt(root_.get()));
    // Registered before the parse, so that its messages land in `error`. Success is then judged by
    // whether a schema came out, not by `error` being empty, because libxml2 reports warnings
    // through the same callback.
    xmlSchemaSetParserStructuredErrors(parser.get(), collect, &error);
    schema_.reset(xmlSchemaParse(parser.get()));
    return schema_ != nullptr;
  }

  // "" when `document` is valid, else what is wrong with it.
  std::string check(const std::string &document) const {
    const Owned<xmlDoc> doc(xmlReadMemory(document.data(),
                                          static_cast<int>(document.size()),
                                          nullptr, nullptr, XML_PARSE_NONET));
    if (doc == nullptr)
      return "not well-formed";
    // A validation context holds the state of a run, so each call makes its own, while the
    // compiled schema is shared between calls.
    const Owned<xmlSchemaValidCtxt> validator(
        xmlSchemaNewValidCtxt(schema_.get()));
    std::string errors;
    xmlSchemaSetValidStructuredErrors(validator.get(), collect, &errors);
    // libxml2 returns 0 for valid, a positive code for invalid and -1 for an internal error. A
    // nonzero result without a message is given a text, because callers read "" as valid.
    if (xmlSchemaValidateDoc(validator.get(), doc.get()) != 0 && errors.empty())
      errors = "invalid";
    return errors;
  }

private:
  ScratchFolder folder_;
  // The order of these members matters: they are destroyed last to first, so schema_ goes before
  // the document it refers to.
  Owned<xmlDoc> root_;
  Owned<xmlSchema> schema_;
};

// Loaded on the first call and shared by the tests, so the schemas are compiled once. A failed
// load is recorded against the test that called first; later calls get the same object without
// another try.
const Schemas &schemas() {
  static const Schemas *loaded = [] {
    auto *out = new Schemas;
    std::string error;
    if (!out->load(error))
      ADD_FAILURE() << "the ONVIF schemas do not load: " << error;
    return out;
  }();
  return *loaded;
}

// Finds a service by namespace, so that rows need not repeat its path and prefix. Throwing on an
// unknown namespace makes a mistaken row fail its test rather than send a request to some other
// path.
const ServiceInfo &service(std::string_view ns) {
  for (const ServiceInfo &each : kServices)
    if (each.ns == ns)
      return each;
  throw std::logic_error("no such service");
}

// One request and its outcome. `fault` is compared as a whole, the code and its subcodes separated
// by spaces. In kOperations it stays empty, and that test goes by the status instead.
struct Row {
  std::string_view ns;
  const char *operation;
  const char *inner; // the arguments, with tt: for the schema's types
  const char *fault; // "" when it answers
};

// Puts the arguments inside the operation's element and that inside an envelope. The element
// declares the service's prefix and tt:, so `inner` must use those: the PTZ GetNode row becomes a
// tptz:GetNode element around its tptz:NodeToken.
std::string requestOf(const Row &row) {
  const ServiceInfo &s = service(row.ns);
  const std::string tag = std::string(s.prefix) + ":" + row.operation;
  return soap("<" + tag + " xmlns:" + std::string(s.prefix) + "=\"" +
              std::string(s.ns) + "\" xmlns:tt=\"" + kSchemaNs + "\">" +
              row.inner + "</" + tag + ">");
}

// In this order on one device: a preset is set before it is used.
const Row kOperations[] = {
    {ns::kDevice, "GetSystemDateAndTime", "", ""},
    {ns::kDevice, "GetServices",
     "<tds:IncludeCapability>true</tds:IncludeCapability>", ""},
    {ns::kDevice, "GetServiceCapabilities", "", ""},
    {ns::kDevice, "GetCapabilities", "<tds:Category>All</tds:Category>", ""},
    {ns::kDevice, "GetDeviceInformation", "", ""},
    {ns::kDevice, "GetHostname", "", ""},
    {ns::kDevice, "GetScopes", "", ""},
    {ns::kDevice, "GetNetworkInterfaces", "", ""},
    {ns::kMedia, "GetServiceCapabilities", "", ""},
    {ns::kMedia, "GetProfiles", "", ""},
    {ns::kMedia, "GetProfile", "<trt:ProfileToken>Profile_2</trt:ProfileToken>",
     ""},
    {ns::kMedia, "GetVideoSources", "", ""},
    {ns::kMedia, "GetVideoSourceConfigurations", "", ""},
    {ns::kMedia, "GetVideoSourceConfiguration",
     "<trt:ConfigurationToken>VideoSourceConfiguration_1"
     "</trt:ConfigurationToken>",
     ""},
    {ns::kMedia, "GetCompatibleVideoSourceConfigurations",
     "<trt:ProfileToken>Profile_1</trt:ProfileToken>", ""},
    {ns::kMedia, "GetVideoEncoderConfigurations", "", ""},
    {ns::kMedia, "GetVideoEncoderConfiguration",
     "<trt:ConfigurationToken>VideoEncoderConfiguration_2"
     "</trt:ConfigurationToken>",
     ""},
    {ns::kMedia, "GetCompatibleVideoEncoderConfigurations",
     "<trt:ProfileToken>Profile_1</trt:ProfileToken>", ""},
    {ns::kMedia, "GetVideoEncoderConfigurationOptions",
     "<trt:ConfigurationToken>VideoEncoderConfiguration_1"
     "</trt:ConfigurationToken><trt:ProfileToken>Profile_1</trt:ProfileToken>",
     ""},
    {ns::kMedia, "GetStreamUri",
     "<trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
     "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
     "<trt:ProfileToken>Profile_1</trt:ProfileToken>",
     ""},
    {ns::kMedia, "GetSnapshotUri",
     "<trt:ProfileToken>Profile_1</trt:ProfileToken>", ""},
    {ns::kPtz, "GetServiceCapabilities", "", ""},
    {ns::kPtz, "GetNodes", "", ""},
    {ns::kPtz, "GetNode", "<tptz:NodeToken>PTZNode_1</tptz:NodeToken>", ""},
    {ns::kPtz, "GetConfigurations", "", ""},
    {ns::kPtz, "GetConfiguration",
     "<tptz:PTZConfigurationToken>PTZConfiguration_1"
     "</tptz:PTZConfigurationToken>",
     ""},
    {ns::kPtz, "GetConfigurationOptions",
     "<tptz:ConfigurationToken>PTZConfiguration_1</tptz:ConfigurationToken>",
     ""},
    {ns::kPtz, "GetCompatibleConfigurations",
     "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>", ""},
    {ns::kPtz, "SetConfiguration",
     "<tptz:PTZConfiguration token=\"PTZConfiguration_1\"><tt:Name>PTZ 1"
     "</tt:Name><tt:UseCount>1</tt:UseCount><tt:NodeToken>PTZNode_1"
     "</tt:NodeToken><tt:DefaultPTZTimeout>PT5S</tt:DefaultPTZTimeout>"
     "</tptz:PTZConfiguration><tptz:ForcePersistence>false"
     "</tptz:ForcePersistence>",
     ""},
    {ns::kPtz, "ContinuousMove",
     "<tptz:ProfileToken>Profile_1</tptz:ProfileToken><tptz:Velocity>"
     "<tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity>",
     ""},
    {ns::kPtz, "GetStatus", "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>",
     ""},
    {ns::kPtz, "Stop", "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>", ""},
    {ns::kPtz, "SetPreset",
     "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>"
     "<tptz:PresetName>Gate</tptz:PresetName>",
     ""},
    {ns::kPtz, "GetPresets", "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>",
     ""},
    {ns::kPtz, "GotoPreset",
     "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>"
     "<tptz:PresetToken>1</tptz:PresetToken>",
     ""},
    {ns::kPtz, "RemovePreset",
     "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>"
     "<tptz:PresetToken>1</tptz:PresetToken>",
     ""},
    {ns::kPtz, "SendAuxiliaryCommand",
     "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>"
     "<tptz:AuxiliaryData>AUX1|On</tptz:AuxiliaryData>",
     ""},
    {ns::kImaging, "GetServiceCapabilities", "", ""},
    {ns::kImaging, "GetImagingSettings",
     "<timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken>", ""},
    {ns::kImaging, "GetOptions",
     "<timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken>", ""},
    {ns::kImaging, "GetMoveOptions",
     "<timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken>", ""},
    {ns::kImaging, "Move",
     "<timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken><timg:Focus>"
     "<tt:Continuous><tt:Speed>0.5</tt:Speed></tt:Continuous></timg:Focus>",
     ""},
    {ns::kImaging, "GetStatus",
     "<timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken>", ""},
    {ns::kImaging, "Stop",
     "<timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken>", ""},
};

// Faults of each kind the services give.
const Row kFaults[] = {
    {ns::kDevice, "SetHostname", "<tds:Name>x</tds:Name>",
     "env:Receiver ter:ActionNotSupported"},
    {ns::kMedia, "GetProfile", "<trt:ProfileToken>Profile_9</trt:ProfileToken>",
     "env:Sender ter:InvalidArgVal ter:NoProfile"},
    {ns::kPtz, "ContinuousMove",
     "<tptz:ProfileToken>Profile_1</tptz:ProfileToken>",
     "env:Sender ter:InvalidArgs"},
    {ns::kImaging, "SetImagingSettings",
     "<timg:VideoSourceToken>VideoSource_1</timg:VideoSourceToken>",
     "env:Receiver ter:ActionNotSupported"},
};

// Fixed settings for the served device, so that the stream, snapshot and network answers have
// known content to validate.
Options servedOptions() {
  Options options = Device::defaults();
  options.stream.uri = "rtsp://192.0.2.9/channel1";
  options.stream.snapshotUri = "http://192.0.2.9/snapshot.jpg";
  // Two interfaces, one with an IPv4 address and prefix length and one with no address, so both
  // shapes of entry go through the schema in one GetNetworkInterfaces answer.
  options.interfaces = [] {
    return std::vector<NetworkInterface>{
        {"eth0", "02:42:ac:11:00:02", true, {{"192.0.2.7", 24}}},
        {"wlan0", "02:42:ac:11:00:03", false, {}}};
  };
  return options;
}

// One device takes all rows, so state carries from row to row: GetPresets is asked between
// SetPreset and RemovePreset, while preset 1 should exist. EXPECT rather than ASSERT lets the
// remaining rows run after one fails.
TEST(Schemas, EveryOperationAnswersValidly) {
  Device d(servedOptions());
  for (const Row &row : kOperations) {
    const Reply reply =
        d.call(std::string(service(row.ns).path), requestOf(row));
    EXPECT_EQ(reply.status(), 200) << row.operation << ": " << reply.fault();
    EXPECT_EQ(schemas().check(reply.http().body), "") << row.operation << "\n"
                                                      << reply.http().body;
  }
}

TEST(Schemas, EveryOperationHasARow) {
  // Keyed by namespace and name together, because GetServiceCapabilities is an operation of all
  // four services. A set holds a pair at most once, so the count below is 1 for covered and 0 for
  // forgotten.
  std::set<std::pair<std::string_view, std::string_view>> rows;
  for (const Row &row : kOperations)
    rows.insert({row.ns, row.operation});
  // Goes from the served operations to the rows, so adding an operation to a service without a row
  // in kOperations fails here.
  for (const ServiceInfo &s : kServices)
    for (const Operation &operation : s.operations())
      EXPECT_EQ(rows.count({s.ns, operation.name}), 1U)
          << s.path << " " << operation.name << " is answered unchecked";
}

// A fault must be both the expected one and a valid envelope. The text is compared exactly, so a
// missing or additional subcode fails too.
TEST(Schemas, FaultsAreValidEnvelopes) {
  Device d(servedOptions());
  for (const Row &row : kFaults) {
    const Reply reply =
        d.call(std::string(service(row.ns).path), requestOf(row));
    EXPECT_EQ(reply.fault(), row.fault) << row.operation;
    EXPECT_EQ(schemas().check(reply.http().body), "") << row.operation << "\n"
                                                      << reply.http().body;
  }
  // The body is the SetHostname request of the first row, sent to a path that is none of the
  // services'. The path alone adds the NoSuchService subcode to the fault that row expects.
  const Reply events = d.call("/onvif/event_service", requestOf(kFaults[0]));
  EXPECT_EQ(events.fault(),
            "env:Receiver ter:ActionNotSupported ter:NoSuchService");
  EXPECT_EQ(schemas().check(events.http().body), "") << events.http().body;
}

// Shows that the check can fail at all; without it, a schema set that accepted everything would
// let the other tests pass.
TEST(Schemas, AnInvalidAnswerIsTold) {
  const std::string valid = envelope(
      "<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>false"
      "</tt:FromDHCP><tt:Name>dome</tt:Name></tds:HostnameInformation>"
      "</tds:GetHostnameResponse>");
  // The correct answer is checked first, so that the refusals below can be put down to what each
  // row changes: swapped elements, an unknown element, and "maybe" where a boolean belongs.
  EXPECT_EQ(schemas().check(valid), "");
  const struct {
    const char *what, *body;
  } rows[] = {
      {"elements out of order",
       "<tds:GetHostnameResponse><tds:HostnameInformation><tt:Name>dome"
       "</tt:Name><tt:FromDHCP>false</tt:FromDHCP></tds:HostnameInformation>"
       "</tds:GetHostnameResponse>"},
      {"an undeclared operation", "<tds:GetNothingResponse/>"},
      {"a value outside its type",
       "<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>maybe"
       "</tt:FromDHCP></tds:HostnameInformation></tds:GetHostnameResponse>"},
  };
  for (const auto &row : rows)
    EXPECT_NE(schemas().check(envelope(row.body)), "") << row.what;
}

} // namespace
} // namespace onvif::testing

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed the options it knows from argv, so exactly the program name
  // and the two folders must remain.
  if (argc != 3) {
    std::cerr << "usage: onvif_schema_test WSDL_FOLDER STAND_IN_FOLDER\n";
    return 2;
  }
  onvif::testing::wsdlFolder = argv[1];
  onvif::testing::standInFolder = argv[2];
  // Only onvif.xsd decides about skipping. A folder that has it but lacks one of the WSDLs is not
  // skipped; loading the schemas then fails and names the file.
  if (!std::filesystem::exists(onvif::testing::wsdlFolder +
                               "/ver10/schema/onvif.xsd")) {
    std::cout << "skipped: no ONVIF schemas at " << argv[1]
              << " (the reference folder; PSP_ONVIF_SCHEMAS names another)\n";
    return onvif::testing::kSkipped;
  }
  // The loader is global to libxml2, so it is installed once, before a test can trigger the
  // loading of the schemas.
  xmlSetExternalEntityLoader(onvif::testing::loadEntity);
  return RUN_ALL_TESTS();
}
