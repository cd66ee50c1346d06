// The reference the settings scanner is held to: the C library's formatted
// input with the element format, driven by strchr from '<' to '<' as the
// iteration goes, and the standard decimal conversion. Quadratic on long
// texts (every sscanf call measures the rest of the string) but beyond
// argument; test code only. Shared by the differential test, the settings
// fuzz target and the benchmarks.
#ifndef PELCO_TESTS_SETTINGS_REFERENCE_H
#define PELCO_TESTS_SETTINGS_REFERENCE_H

#include "cases/recorder.h"
#include "settings.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace reference {

using Field = char[pelco::kParameterFieldMax + 1];

// What the format accepts at a '<': the characters used, or 0 when it
// accepts nothing (both fields must be read and %n reached).
inline std::size_t matchElement(const char *at, Field &name, Field &value) {
  int used = -1;
  const int fields = std::sscanf(
      at, "<parameter name = %*c%64[^'\"]%*c >%64[^<]</parameter>%n", name,
      value, &used);
  return fields == 2 && used > 0 ? static_cast<std::size_t>(used) : 0;
}

// strtol, then clamped to 32 bits (long may be wider).
inline std::int32_t intValue(const char *value) {
  const long v = std::strtol(value, nullptr, 10);
  return v > INT32_MAX
             ? INT32_MAX
             : (v < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(v));
}

struct Element {
  std::size_t end; // offset just past the element
  std::string name;
  std::string value;
};

inline bool operator==(const Element &a, const Element &b) {
  return a.end == b.end && a.name == b.name && a.value == b.value;
}

// A whole walk over a text: the elements in order, and the address field
// an instance would hold (last "address" value minus 1, else 0).
struct Scan {
  std::vector<Element> elements;
  std::int32_t address = 0;
};

inline Scan scanWithFormat(const char *text) {
  Scan out;
  Field name;
  Field value;
  for (const char *cursor = text; cursor != nullptr;) {
    const char *open = std::strchr(cursor, '<');
    if (open == nullptr)
      break;
    const std::size_t used = matchElement(open, name, value);
    if (used == 0) {
      cursor = open + 1;
      continue;
    }
    cursor = open + used;
    out.elements.push_back(
        {static_cast<std::size_t>(cursor - text), name, value});
    if (std::strcmp(name, "address") == 0) {
      const std::int64_t configured = intValue(value);
      out.address = configured == INT32_MIN
                        ? INT32_MAX
                        : static_cast<std::int32_t>(configured - 1);
    }
  }
  return out;
}

// The elements the driver's iterator finds in the same text.
inline std::vector<Element> elementsWithDriver(const char *text) {
  std::vector<Element> out;
  pelco::ParameterIterator it;
  for (it.first(text); it.valid(); it.next())
    out.push_back(
        {static_cast<std::size_t>(it.cursor - text), it.name, it.value});
  return out;
}

// The address byte of the all-stop frame an instance made from the text
// sends, or -1 when it sends no frame of 8 bytes.
inline int wireAddressWithDriver(const char *text) {
  cases::Recorder recorder;
  DriverInstance *instance =
      zevdll_init(&recorder, nullptr, text, &cases::Recorder::record, nullptr);
  if (instance == nullptr)
    return -1;
  zevdll_movePtz(instance, 0, 0, 0);
  zevdll_release(instance);
  if (recorder.calls.size() != 1 || recorder.calls[0].bytes.size() != 8)
    return -1;
  return recorder.calls[0].bytes[1];
}

// What goes out of an address field: its low 8 bits.
inline int wireAddress(std::int32_t address) {
  return static_cast<int>(static_cast<std::uint32_t>(address) & 0xFFu);
}

// Printable form of a text for failure messages.
inline std::string escaped(const std::string &text, std::size_t limit = 400) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (text.size() > limit)
    out += "... (" + std::to_string(text.size()) + " characters)";
  return out;
}

inline std::string describe(const Element &e) {
  return "'" + escaped(e.name) + "'='" + escaped(e.value) + "' ending at " +
         std::to_string(e.end);
}

// Empty when the driver agrees with the format on this text: at every '<'
// (accepted or not, same length, same fields), over the whole walk, and in
// the address its frames carry.
// Otherwise the first difference.
inline std::string firstDifference(const char *text) {
  Field driverName;
  Field driverValue;
  Field formatName;
  Field formatValue;
  for (const char *open = std::strchr(text, '<'); open != nullptr;
       open = std::strchr(open + 1, '<')) {
    const std::size_t mine =
        pelco::matchParameterElement(open, driverName, driverValue);
    const std::size_t theirs = matchElement(open, formatName, formatValue);
    const std::string at = " at offset " + std::to_string(open - text);
    if (mine != theirs)
      return "matcher used " + std::to_string(mine) + ", format " +
             std::to_string(theirs) + at;
    if (mine != 0 && (std::strcmp(driverName, formatName) != 0 ||
                      std::strcmp(driverValue, formatValue) != 0))
      return "matcher read '" + escaped(driverName) + "'='" +
             escaped(driverValue) + "', format '" + escaped(formatName) +
             "'='" + escaped(formatValue) + "'" + at;
  }
  const std::vector<Element> mine = elementsWithDriver(text);
  const Scan theirs = scanWithFormat(text);
  for (std::size_t i = 0; i < mine.size() || i < theirs.elements.size(); ++i) {
    if (i >= mine.size())
      return "driver missed element " + describe(theirs.elements[i]);
    if (i >= theirs.elements.size())
      return "driver found extra element " + describe(mine[i]);
    if (!(mine[i] == theirs.elements[i]))
      return "element " + std::to_string(i) + ": driver " + describe(mine[i]) +
             ", format " + describe(theirs.elements[i]);
  }
  const int sent = wireAddressWithDriver(text);
  if (sent != wireAddress(theirs.address))
    return "address byte " + std::to_string(sent) + ", format gives " +
           std::to_string(wireAddress(theirs.address));
  return "";
}

} // namespace reference

#endif
