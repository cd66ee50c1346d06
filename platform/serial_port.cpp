// Line settings as the capabilities document writes them.
#include "serial_port.h"

#include <cctype>

namespace platform {

bool parseLineSettings(const std::string &text, LineSettings &out,
                       std::string &error) {
  const auto fail = [&](const std::string &why) {
    error = "line settings '" + text + "': " + why;
    return false;
  };
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0 || comma > 7)
    return fail("expected BAUD,DPS such as 4800,8N1");
  long baud = 0;
  for (std::size_t i = 0; i < comma; ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0)
      return fail("the baud rate is not a number");
    baud = baud * 10 + (text[i] - '0');
  }
  const std::string frame = text.substr(comma + 1);
  if (frame.size() != 3)
    return fail("expected data bits, parity and stop bits such as 8N1");
  const char data = frame[0];
  const char parity =
      static_cast<char>(std::toupper(static_cast<unsigned char>(frame[1])));
  const char stop = frame[2];
  if (data < '5' || data > '8')
    return fail("data bits must be 5 to 8");
  if (parity != 'N' && parity != 'E' && parity != 'O')
    return fail("parity must be N, E or O");
  if (stop != '1' && stop != '2')
    return fail("stop bits must be 1 or 2");
  out.baud = static_cast<int>(baud);
  out.dataBits = data - '0';
  out.parity = parity;
  out.stopBits = stop - '0';
  return true;
}

std::string describeLineSettings(const LineSettings &s) {
  const char *parity = s.parity == 'E'
                           ? "even parity"
                           : (s.parity == 'O' ? "odd parity" : "no parity");
  return std::to_string(s.baud) + " baud, " + std::to_string(s.dataBits) +
         " data bits, " + parity + ", " + std::to_string(s.stopBits) +
         (s.stopBits == 1 ? " stop bit" : " stop bits");
}

} // namespace platform
