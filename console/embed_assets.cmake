# cmake -DOUTPUT=file.cpp -DFILES="a.html|b.js" -P embed_assets.cmake
# Writes the files as byte arrays with their paths and content types, so the
# page ships inside the program and needs no build step of its own.
string(REPLACE "|" ";" FILES "${FILES}")
set(types_html "text/html; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_svg "image/svg+xml")

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  get_filename_component(ext ${file} LAST_EXT)
  string(SUBSTRING "${ext}" 1 -1 ext)
  if(NOT DEFINED types_${ext})
    message(FATAL_ERROR "embed_assets: no content type for ${name}")
  endif()
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  string(APPEND arrays "constexpr unsigned char data${index}[${size}] = {\n  ${bytes}};\n")
  string(APPEND entries "    {\"/${name}\", \"${types_${ext}}\", data${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT} "// Generated from console/web by embed_assets.cmake.
#include \"assets.h\"

namespace console {
namespace {
${arrays}} // namespace

extern const Asset kAssets[] = {
${entries}};
extern const std::size_t kAssetCount = ${index};

} // namespace console
")
