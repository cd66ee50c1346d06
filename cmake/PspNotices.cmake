# The notices that go with what the project ships: for each third-party
# component that a shipped binary contains, its name, version and licence
# text, as Debian ships it (/usr/share/doc/PACKAGE/copyright, PACKAGE being
# the package that installed the file the build used).
#
# psp_notices(OUTPUT file TITLE text TARGETS target...) writes the notices
# of what those targets link, after the whole project is configured: the
# list follows their link libraries, so it cannot drift from what is
# linked, and an imported target that no row names stops the configure.
include_guard(GLOBAL)

# One row a component: the imported targets that bring it, a file of it
# that the build uses (found in those targets' include folders), its name.
set(PSP_NOTICE_COMPONENTS
  "Boost::headers,Boost::boost|boost/version.hpp|Boost (Beast, Asio)"
  "CLI11::CLI11|CLI/CLI.hpp|CLI11"
  "nlohmann_json::nlohmann_json|nlohmann/json.hpp|JSON for Modern C++"
  "tomlplusplus::tomlplusplus|toml++/toml.h|toml++"
  "pugixml::pugixml,pugixml::shared,pugixml::static,pugixml|pugixml.hpp|pugixml"
  "LibXml2::LibXml2|libxml/xmlversion.h|libxml2"
  "OpenSSL::Crypto,OpenSSL::SSL|openssl/opensslv.h|OpenSSL"
  CACHE INTERNAL "")
set(PSP_NOTICE_PROJECT "${PROJECT_NAME} ${PROJECT_VERSION}" CACHE INTERNAL "")
# Imported targets that bring no code of their own: the C library's threads.
set(PSP_NOTICE_NO_CODE Threads::Threads CACHE INTERNAL "")
# What the compiler links into every program and library: the file, as
# `-print-file-name` finds it, and the component's name.
set(psp_notice_runtime "libstdc++.a|GCC's runtime libraries (libstdc++, libgcc)")
if(MINGW)
  list(APPEND psp_notice_runtime "libwinpthread.a|mingw-w64's runtime and winpthreads")
endif()
set(PSP_NOTICE_RUNTIME "${psp_notice_runtime}" CACHE INTERNAL "")

find_program(PSP_DPKG_QUERY dpkg-query)

# The targets that the given ones link, themselves included, aliases
# resolved, following the link libraries of each. An imported target made
# in a folder below this one is not seen from here: its name (A::B) is.
function(psp_linked_targets out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(NOT TARGET "${item}")
      # A system library (ws2_32, dl), a generator expression, a folder's
      # mark (::@...), or an imported target out of sight.
      if(item MATCHES "^[A-Za-z0-9_]+::[A-Za-z0-9_]+$" AND NOT item IN_LIST seen)
        list(APPEND seen ${item})
      endif()
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${item} ${property})
      if(links)
        list(APPEND queue ${links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The Debian package that installed the file, "" when there is none.
function(psp_notice_package file out)
  set(${out} "" PARENT_SCOPE)
  if(NOT PSP_DPKG_QUERY OR NOT EXISTS "${file}")
    return()
  endif()
  file(REAL_PATH "${file}" real)
  execute_process(COMMAND ${PSP_DPKG_QUERY} -S ${real}
    OUTPUT_VARIABLE answer ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND answer MATCHES "^([^:,]+)")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()

# One component's entry: its line in the list, and its licence text.
function(psp_notice_entry name file line_out text_out)
  psp_notice_package("${file}" package)
  if(package STREQUAL "" OR NOT EXISTS /usr/share/doc/${package}/copyright)
    message(WARNING "Notices: no Debian package with a licence for ${name} "
      "(${file}): take its licence from its sources")
    set(${line_out} "  ${name}\n" PARENT_SCOPE)
    set(${text_out} "${name}: the licence of the copy used (${file})\n" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND ${PSP_DPKG_QUERY} -W -f=\${Version} ${package}
    OUTPUT_VARIABLE version ERROR_QUIET)
  file(READ /usr/share/doc/${package}/copyright licence)
  set(rule "========================================================================")
  set(${line_out} "  ${name}, version ${version} (Debian's ${package})\n" PARENT_SCOPE)
  set(${text_out} "${rule}\n${name}\n${rule}\n\n${licence}\n" PARENT_SCOPE)
endfunction()

# The row of PSP_NOTICE_COMPONENTS that names the imported target, "" if
# none does.
function(psp_notice_row target out)
  set(${out} "" PARENT_SCOPE)
  foreach(row IN LISTS PSP_NOTICE_COMPONENTS)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 names)
    string(REPLACE "," ";" names "${names}")
    if(target IN_LIST names)
      set(${out} "${row}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The file of the row: in the target's include folders, or for a target
# out of sight where the build finds headers (a cross build's staged ones
# first).
function(psp_notice_file target relative out)
  set(folders "")
  if(TARGET ${target})
    get_target_property(folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
  endif()
  foreach(folder IN LISTS folders)
    if(EXISTS "${folder}/${relative}")
      set(${out} "${folder}/${relative}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER "PSP_NOTICE_${relative}" variable)
  find_file(${variable} ${relative} HINTS ${PSP_STAGING_DIR}/include
    PATH_SUFFIXES libxml2 NO_CMAKE_FIND_ROOT_PATH)
  set(${out} "${${variable}}" PARENT_SCOPE)
endfunction()

function(psp_write_notices output title)
  psp_linked_targets(linked ${ARGN})
  set(lines "")
  set(texts "")
  set(done "")
  foreach(row IN LISTS PSP_NOTICE_RUNTIME)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 relative)
    list(GET fields 1 name)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${relative}
      OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    psp_notice_entry("${name}" "${file}" line text)
    string(APPEND lines "${line}")
    string(APPEND texts "\n${text}")
  endforeach()
  foreach(target IN LISTS linked)
    set(imported ON)
    if(TARGET ${target})
      get_target_property(imported ${target} IMPORTED)
    endif()
    if(NOT imported OR target IN_LIST PSP_NOTICE_NO_CODE)
      continue()
    endif()
    psp_notice_row(${target} row)
    if(row STREQUAL "")
      message(FATAL_ERROR "${target} is linked into ${ARGN} but has no row in "
        "PSP_NOTICE_COMPONENTS (cmake/PspNotices.cmake): add its licence there")
    endif()
    if(row IN_LIST done)
      continue()
    endif()
    list(APPEND done "${row}")
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 1 relative)
    list(GET fields 2 name)
    psp_notice_file(${target} ${relative} file)
    psp_notice_entry("${name}" "${file}" line text)
    string(APPEND lines "${line}")
    string(APPEND texts "\n${text}")
  endforeach()
  set(content "Third-party notices: ${title}\n\n")
  string(APPEND content "${PSP_NOTICE_PROJECT} is under the MIT licence "
    "(LICENSE). What it ships\ncontains these components, each under its "
    "own licence, whose text follows\nas Debian ships it:\n\n${lines}${texts}")
  # Written only when it changed, so that nothing that depends on it is
  # made again for nothing.
  file(WRITE ${output}.new "${content}")
  configure_file(${output}.new ${output} COPYONLY)
  file(REMOVE ${output}.new)
endfunction()

function(psp_notices)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT;TITLE" "TARGETS")
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
      CALL psp_write_notices [[${arg_OUTPUT}]] [[${arg_TITLE}]] ${arg_TARGETS})")
endfunction()
