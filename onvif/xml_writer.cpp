// The response writer: escaping and tag bookkeeping.
#include "xml_writer.h"

namespace onvif::xml {

// Builds XML by appending to one string, keeping the names of open elements on a stack so that
// close() can write the matching end tag. open, leaf and empty share startTag, which leaves the
// tag unfinished for each to end in its own way. Text and attribute values are escaped; tag names
// and raw markup go in as given.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

void Writer::startTag(std::string_view tag, Attributes attributes) {
  out_ += '<';
  out_ += tag;
  for (const auto &[name, value] : attributes) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += escape(value);
    out_ += '"';
  }
}

Writer &Writer::open(std::string_view tag, Attributes attributes) {
  startTag(tag, attributes);
  out_ += '>';
  open_.emplace_back(tag);
  return *this;
}

// Needs an element still open: back() and pop_back() on an empty stack are undefined.
Writer &Writer::close() {
  out_ += "</" + open_.back() + '>';
  open_.pop_back();
  return *this;
}

Writer &Writer::leaf(std::string_view tag, std::string_view text,
                     Attributes attributes) {
  startTag(tag, attributes);
  out_ += '>';
  out_ += escape(text);
  out_ += "</";
  out_ += tag;
  out_ += '>';
  return *this;
}

Writer &Writer::empty(std::string_view tag, Attributes attributes) {
  startTag(tag, attributes);
  out_ += "/>";
  return *this;
}

Writer &Writer::raw(std::string_view markup) {
  out_ += markup;
  return *this;
}

} // namespace onvif::xml
