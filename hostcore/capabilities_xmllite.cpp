// The capabilities document's XML read with XmlLite, the reader that
// Windows ships (and Wine implements), from the system folder.
#include "capabilities_reader.h"
#include "text_win32.h"

#include <windows.h>

#include <shlwapi.h>
#include <xmllite.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace hostcore::xml {
namespace {

std::string narrow(const WCHAR *text, UINT length) {
  return length == 0 ? std::string()
                     : platform::win32::narrow(std::wstring(text, length));
}

// A COM pointer released when it goes.
template <typename T> struct Held {
  T *p = nullptr;
  Held() = default;
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  ~Held() {
    if (p != nullptr)
      p->Release();
  }
};

using CreateReader = HRESULT(WINAPI *)(REFIID, void **, IMalloc *);

// XmlLite's entry point, from the system folder only: a file of that name
// beside the program is never loaded in its place.
CreateReader createReader() {
  static const CreateReader create = [] {
    const HMODULE dll =
        LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const FARPROC found =
        dll != nullptr ? GetProcAddress(dll, "CreateXmlReader") : nullptr;
    return reinterpret_cast<CreateReader>(reinterpret_cast<void (*)()>(found));
  }();
  return create;
}

std::string name(IXmlReader &reader) {
  const WCHAR *text = nullptr;
  UINT length = 0;
  reader.GetLocalName(&text, &length);
  return narrow(text, length);
}

std::string value(IXmlReader &reader) {
  const WCHAR *text = nullptr;
  UINT length = 0;
  reader.GetValue(&text, &length);
  return narrow(text, length);
}

// The element the reader is on, with its attributes; true when it has
// content to come (it is not written <empty/>).
bool openElement(IXmlReader &reader, Element &element) {
  element.name = name(reader);
  const bool empty = reader.IsEmptyElement() != FALSE;
  for (HRESULT at = reader.MoveToFirstAttribute(); at == S_OK;
       at = reader.MoveToNextAttribute())
    element.attributes.emplace_back(name(reader), value(reader));
  reader.MoveToElement();
  return !empty;
}

// Where the reader is in the document: line and column.
std::pair<UINT, UINT> position(IXmlReader &reader) {
  UINT line = 0;
  UINT column = 0;
  reader.GetLineNumber(&line);
  reader.GetLinePosition(&column);
  return {line, column};
}

std::string failure(IXmlReader &reader, HRESULT status) {
  const auto [line, column] = position(reader);
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX",
                static_cast<unsigned long>(status));
  return std::string("not well-formed XML (XmlLite error ") + code +
         ") at line " + std::to_string(line) + ", column " +
         std::to_string(column);
}

struct Open {
  Element *element;
  std::pair<UINT, UINT> start;
};

// Builds the tree as the reader walks the document: open elements on a
// stack of paths from the root, text to the innermost. Ends with the
// reader's error, or "" at the end of a whole document.
std::string walk(IXmlReader &reader, Element &root) {
  std::vector<Open> open;
  bool found = false;
  XmlNodeType type = XmlNodeType_None;
  HRESULT status = S_OK;
  while ((status = reader.Read(&type)) == S_OK) {
    if (type == XmlNodeType_Element) {
      Element *element = &root;
      if (!open.empty()) {
        open.back().element->children.emplace_back();
        element = &open.back().element->children.back();
      }
      found = true;
      if (openElement(reader, *element))
        open.push_back({element, position(reader)});
    } else if (type == XmlNodeType_EndElement) {
      // Wine's reader closes the elements still open when the document
      // ends, as if their end tags were there, at their start tags.
      if (position(reader) == open.back().start)
        return "the document ends inside <" + open.back().element->name + ">";
      open.pop_back();
    } else if ((type == XmlNodeType_Text || type == XmlNodeType_CDATA) &&
               !open.empty()) {
      open.back().element->text += value(reader);
    }
  }
  if (FAILED(status))
    return failure(reader, status);
  return found ? "" : "no root element";
}

} // namespace

bool read(const char *document, Element &root, std::string &error) {
  const CreateReader create = createReader();
  if (create == nullptr) {
    error = "XmlLite (xmllite.dll) is not available";
    return false;
  }
  Held<IXmlReader> reader;
  Held<IStream> input;
  input.p = SHCreateMemStream(reinterpret_cast<const BYTE *>(document),
                              static_cast<UINT>(std::strlen(document)));
  if (input.p == nullptr ||
      FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void **>(&reader.p),
                    nullptr)) ||
      FAILED(reader.p->SetProperty(XmlReaderProperty_DtdProcessing,
                                   DtdProcessing_Prohibit)) ||
      FAILED(reader.p->SetInput(input.p))) {
    error = "XmlLite cannot read the document";
    return false;
  }
  error = walk(*reader.p, root);
  return error.empty();
}

} // namespace hostcore::xml
