// The table of capabilities documents that every XML reader of the host
// core is run against (pugixml natively, XmlLite on Windows): the driver's
// own, the forms of XML that a reader must read alike, and broken ones.
// Each row says what the host sees: the document summed up, or the error.
#ifndef PSP_TESTS_CAPABILITIES_CASES_H
#define PSP_TESTS_CAPABILITIES_CASES_H

#include "capabilities.h"

#include <string>
#include <vector>

namespace capabilities_cases {

// What the host reads, in one line: "presets A-B; supports PTZ/FOCUS/IRIS;
// parameters NAME=DEFAULT ...; buttons ID@X,Y'LABEL'[toggle on|off] ...;
// interface TYPE SETTINGS".
inline std::string summary(const hostcore::Capabilities &c) {
  std::string out = "presets " + std::to_string(c.presetMin) + "-" +
                    std::to_string(c.presetMax) + "; supports " + c.ptz + "/" +
                    c.focus + "/" + c.iris + "; parameters";
  for (const hostcore::Parameter &p : c.parameters)
    out += " " + p.name + "=" + p.defaultValue;
  out += "; buttons";
  for (const hostcore::Button &b : c.buttons)
    out += " " + b.id + "@" + std::to_string(b.x) + "," + std::to_string(b.y) +
           (b.label.empty() ? "" : "'" + b.label + "'") +
           (b.hasChecked ? (b.checked ? "[toggle on]" : "[toggle off]") : "");
  return out + "; interface " + c.interfaceType + " " + c.interfaceSettings;
}

struct Case {
  const char *name;
  const char *document; // null: the driver's own
  bool readable;
  // summary() of what is read; for a document refused, the error, or
  // where the reader's own words follow, the start of it.
  const char *expected;
};

// The words before each reader's own reason for XML that is not well
// formed.
constexpr const char *kXmlError = "capabilities document: ";

inline const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"the driver's own", nullptr, true,
       "presets 1-255; supports 1/manual/manual; parameters address=1; "
       "buttons AUX1@0,0'AUX 1'[toggle off] AUX2@0,32'AUX 2'[toggle off] "
       "AUX3@0,64'AUX 3'[toggle off] AUX4@0,96'AUX 4'[toggle off] "
       "OPEN_MENU@64,0'Open menu' CLOSE_MENU@96,32'OK/Close menu' "
       "NORTH@96,0 SOUTH@96,64 WEST@64,32 EAST@128,32; "
       "interface RS485 4800,8N1"},
      {"the least a document holds",
       "<caps><presetRange>1-9</presetRange></caps>", true,
       "presets 1-9; supports //; parameters; buttons; interface  "},
      // Declaration, comments, CDATA, entities and character references,
      // attributes in either quotes, elements that are not buttons.
      {"XML written every way",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!-- made by hand -->\n"
       "<caps>\n"
       "  <presetRange><![CDATA[2-8]]></presetRange>\n"
       "  <supports ptz='1' focus=\"auto\" iris='manual'/>\n"
       "  <parameter name=\"address\">&#51;<!-- three --></parameter>\n"
       "  <element type=\"slider\" id=\"ZOOM\" pos=\"not read\"/>\n"
       "  <element type='button' id='A&amp;B' pos='-1,+2' label='x &lt; y'\n"
       "           checked='true'></element>\n"
       "  <element type='button' id='C' pos='3,4' checked='no'/>\n"
       "  <interface><type>RS485</type><settings>9600,8E1</settings>"
       "</interface>\n"
       "</caps>\n",
       true,
       "presets 2-8; supports 1/auto/manual; parameters address=3; "
       "buttons A&B@-1,2'x < y'[toggle on] C@3,4[toggle off]; "
       "interface RS485 9600,8E1"},
      {"not closed", "<caps><presetRange>1-255</presetRange>", false,
       kXmlError},
      {"tags that do not match", "<caps><presetRange>1-9</caps>", false,
       kXmlError},
      {"not XML", "presetRange 1-9", false, kXmlError},
      {"empty", "", false, kXmlError},
      {"the wrong root", "<other/>", false,
       "capabilities document: no <caps> root element"},
      {"no preset range", "<caps/>", false,
       "capabilities document: bad presetRange ''"},
      {"a preset range in words",
       "<caps><presetRange>many</presetRange></caps>", false,
       "capabilities document: bad presetRange 'many'"},
      {"a pos without its comma",
       "<caps><presetRange>1-9</presetRange>"
       "<element type='button' id='X' pos='1;2'/></caps>",
       false, "capabilities document: button 'X' has a bad pos '1;2'"},
      // Numbers that do not fit are refused, not cut to 32 bits.
      {"a preset past 32 bits",
       "<caps><presetRange>1-4294967297</presetRange></caps>", false,
       "capabilities document: bad presetRange '1-4294967297'"},
      {"a pos past 32 bits",
       "<caps><presetRange>1-9</presetRange>"
       "<element type='button' id='X' pos='0,4294967328'/></caps>",
       false, "capabilities document: button 'X' has a bad pos '0,4294967328'"},
  };
  return table;
}

// Runs every row through parseCapabilities, the driver's own document
// given; returns a line for each row whose outcome differs.
inline std::vector<std::string> run(const char *driversDocument) {
  std::vector<std::string> failures;
  for (const Case &c : cases()) {
    const char *document = c.document != nullptr ? c.document : driversDocument;
    hostcore::Capabilities caps;
    std::string error;
    const bool read = hostcore::parseCapabilities(document, caps, error);
    const std::string got = read ? summary(caps) : error;
    const std::string expected = c.expected;
    bool matches = c.readable == read;
    if (matches && !read && expected == kXmlError)
      matches = got.rfind(expected, 0) == 0 && got.size() > expected.size();
    else if (matches)
      matches = got == expected;
    if (matches)
      continue;
    std::string failure = c.name;
    failure += read ? ": read as \"" : ": refused: \"";
    failure += got;
    failure += c.readable ? "\", expected \"" : "\", expected refusal \"";
    failure += expected;
    failures.push_back(failure + "\"");
  }
  return failures;
}

} // namespace capabilities_cases

#endif
