// Writing responses: elements appended to a string with their text and
// attribute values escaped. Each response's prefixes are declared once, on
// its envelope.
#ifndef PSP_ONVIF_XML_WRITER_H
#define PSP_ONVIF_XML_WRITER_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace onvif::xml {

std::string escape(std::string_view text);

class Writer {
public:
  using Attributes =
      std::initializer_list<std::pair<std::string_view, std::string_view>>;

  Writer &open(std::string_view tag, Attributes attributes = {});
  Writer &close(); // the element opened last
  Writer &leaf(std::string_view tag, std::string_view text,
               Attributes attributes = {});
  Writer &empty(std::string_view tag, Attributes attributes = {});
  Writer &raw(std::string_view markup); // already well-formed

  const std::string &str() const { return out_; }

private:
  void startTag(std::string_view tag, Attributes attributes);
  std::string out_;
  std::vector<std::string> open_;
};

} // namespace onvif::xml

#endif
