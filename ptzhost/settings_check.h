// ptzhost --settings TEXT: the camera's address as the driver will read it
// from the text, checked before the text is passed on as it stands.
#ifndef PTZHOST_SETTINGS_CHECK_H
#define PTZHOST_SETTINGS_CHECK_H

#include <string>

namespace ptzhost {

// Why the text's address elements would not give the driver a plain
// configured address, 1..256; "" when they would (or there are none, and
// the driver takes its default). The driver reads the elements as it
// reads them, so the bench host sees what the driver will see:
//   a value that is no decimal number (the driver reads "0x05" as 0),
//   a number outside 1..256 (the driver wraps it onto the 256 addresses),
//   a name that is "address" but for case (the driver ignores it).
std::string settingsProblem(const std::string &text);

} // namespace ptzhost

#endif
