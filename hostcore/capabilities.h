// The driver's capabilities document, read with an XML parser: what the
// host offers (presets, controls, buttons), the camera's settings and the
// serial interface.
#ifndef PSP_HOSTCORE_CAPABILITIES_H
#define PSP_HOSTCORE_CAPABILITIES_H

#include <string>
#include <vector>

namespace hostcore {

struct Parameter {
  std::string name;
  std::string defaultValue; // the element's text
};

struct Button {
  std::string id; // what zevdll_handleEvent expects
  std::string icon;
  int x = 0, y = 0;        // pos
  std::string label;       // "" when the button has none
  bool hasChecked = false; // a toggle (the auxiliary outputs)
  bool checked = false;
};

struct Capabilities {
  int presetMin = 0, presetMax = 0;
  std::string ptz, focus, iris; // the attributes of <supports>
  std::vector<Parameter> parameters;
  std::vector<Button> buttons;
  std::string interfaceType;     // "RS485"
  std::string interfaceSettings; // "4800,8N1"

  const Button *button(const std::string &id) const;
  const Parameter *parameter(const std::string &name) const;
};

// Parses the document. On failure returns false with the reason.
bool parseCapabilities(const char *document, Capabilities &out,
                       std::string &error);

} // namespace hostcore

#endif
