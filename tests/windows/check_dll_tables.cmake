# Checks a built DLL against its sources with objdump -p:
#  - the functions the header declares, the .def file's EXPORTS and the
#    DLL's export table are the same names, undecorated, and nothing is
#    exported by ordinal alone;
#  - the export table carries the name the .def file gives the library;
#  - the import table names only Windows system DLLs (KERNEL32 and the C
#    runtime), none of the compiler's runtime DLLs.
# Usage: cmake -DOBJDUMP=... -DDLL=... -DHEADER=... -DDEF=... -P this
set(problems "")

# Header: ZEVDLL_API <type> ZEVDLL_CALL <name>(
file(READ ${HEADER} header)
string(REGEX MATCHALL "ZEVDLL_API[^;]*ZEVDLL_CALL[ \t\r\n]*zevdll_[A-Za-z0-9_]+"
  declarations "${header}")
set(declared "")
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "zevdll_[A-Za-z0-9_]+$" name "${declaration}")
  list(APPEND declared ${name})
endforeach()

# .def file: LIBRARY <name>, then the exports.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PspDefFile.cmake)
psp_read_def_file(${DEF} def_library defined)

execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()
string(REPLACE "\n" ";" dump_lines "${dump}")
set(exported "")
set(address_entries 0)
set(export_name "")
set(imports "")
set(section "")
foreach(line IN LISTS dump_lines)
  if(line STREQUAL "")
    set(section "")
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^Export Address Table")
    set(section addresses)
  elseif(section STREQUAL "names" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(section STREQUAL "addresses" AND line MATCHES "^\t\\[ *[0-9]+\\] ")
    math(EXPR address_entries "${address_entries} + 1")
  elseif(line MATCHES "^Name[ \t]+[0-9a-fA-F]+ (.+)$")
    set(export_name "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\tDLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(list declared defined exported)
  list(SORT ${list})
endforeach()
if(declared STREQUAL "")
  string(APPEND problems "\n  the header declares no zevdll_ functions")
endif()
if(NOT declared STREQUAL defined)
  string(APPEND problems "\n  header and .def differ\n    header: ${declared}\n    .def:   ${defined}")
endif()
if(NOT exported STREQUAL defined)
  string(APPEND problems "\n  export table and .def differ\n    exported: ${exported}\n    .def:     ${defined}")
endif()
list(LENGTH defined def_count)
if(NOT address_entries EQUAL def_count)
  string(APPEND problems "\n  ${address_entries} exported addresses for ${def_count} names")
endif()
if(NOT export_name STREQUAL "${def_library}.dll")
  string(APPEND problems "\n  export table names the library \"${export_name}\", the .def \"${def_library}\"")
endif()

set(foreign "")
foreach(dll IN LISTS imports)
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(imports STREQUAL "")
  string(APPEND problems "\n  no import table found")
endif()
if(foreign)
  string(APPEND problems "\n  imports non-system DLLs: ${foreign}")
endif()

if(problems)
  message(FATAL_ERROR "${DLL}:${problems}")
endif()
message(STATUS "exports: ${exported}")
message(STATUS "imports: ${imports}")
