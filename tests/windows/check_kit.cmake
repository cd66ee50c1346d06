# Checks the zip for installers (cmake/PspWindowsKit.cmake): one folder
# named as the zip, holding exactly the files below; the readme with
# Windows line ends; a small C host (tests/consumer/consumer.c) linked with
# mingw-w64 against each architecture's import library from the zip; and,
# given a way to run Windows programs (EMULATOR, a |-separated command such
# as wine-run.sh's), the x64 demo as the readme runs it and the x86 host,
# in the unpacked folder, with nothing else beside the programs.
# With CPACK and CONFIG (the build's CPackConfig.cmake) it makes the zip
# first, as the build's cpack would.
# Usage: cmake -DZIP=.../pelco_spectra_p-VERSION-windows.zip -DHOST=consumer.c
#              -Dx64_CC=... -Dx86_CC=... [-DCPACK=cpack -DCONFIG=...]
#              [-DEMULATOR=...] -P this
if(CPACK)
  execute_process(COMMAND ${CPACK} -G ZIP --config ${CONFIG}
    OUTPUT_VARIABLE made ERROR_VARIABLE made RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${made}")
  endif()
endif()
get_filename_component(folder ${ZIP} NAME_WLE)
set(expected CHANGELOG.md LICENSE.txt NOTICES.txt README-windows.txt
  examples/demo.ptz host-guide.md include/pelco_spectra_p.h
  x64/pelco_spectra_p.def x64/pelco_spectra_p.dll x64/pelco_spectra_p.lib
  x64/ptzdome.exe x64/ptzhost.exe
  x86/pelco_spectra_p.def x86/pelco_spectra_p.dll x86/pelco_spectra_p.lib)
list(TRANSFORM expected PREPEND ${folder}/)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list ${ZIP}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
  if(entry AND NOT entry MATCHES "/$") # folders are not files
    list(APPEND files ${entry})
  endif()
endforeach()
list(SORT files)
list(SORT expected)
if(NOT files STREQUAL expected)
  string(REPLACE ";" "\n  " files "${files}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "${ZIP} holds\n  ${files}\nnot\n  ${expected}")
endif()

get_filename_component(unpacked ${ZIP} DIRECTORY)
set(unpacked ${unpacked}/kit-check)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP}
  WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE rc)
set(kit ${unpacked}/${folder})
# In hex, a byte a pair ("0d 0a "): file(READ) as text drops the CRs.
file(READ ${kit}/README-windows.txt readme HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${readme}")
string(REPLACE "0d 0a " "" bare "${bytes}")
if(NOT rc EQUAL 0 OR bare STREQUAL bytes OR bare MATCHES "(^| )0a ")
  message(FATAL_ERROR "${ZIP}: README-windows.txt is not written with CRLF line ends")
endif()
# Debug information stays in the build: the programs carry none.
foreach(program ptzhost ptzdome)
  file(SIZE ${kit}/x64/${program}.exe size)
  execute_process(COMMAND ${OBJDUMP} -h ${kit}/x64/${program}.exe
    OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR sections MATCHES "\\.debug_")
    message(FATAL_ERROR "${program}.exe in the zip carries debug information (${size} bytes)")
  endif()
endforeach()

# A host that links rather than loads: consumer.c against each import
# library, from the zip alone, into the architecture's folder beside its DLL.
foreach(arch x64 x86)
  execute_process(COMMAND ${${arch}_CC} -std=c99 -Wall -Wextra -Werror
      -I${kit}/include ${HOST} ${kit}/${arch}/pelco_spectra_p.lib
      -o ${kit}/${arch}/consumer.exe
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the C host does not link against ${arch}/pelco_spectra_p.lib:\n${out}")
  endif()
endforeach()

if(EMULATOR)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  execute_process(COMMAND ${emulator} x64\\ptzhost.exe --script examples\\demo.ptz
    WORKING_DIRECTORY ${kit}
    OUTPUT_VARIABLE demo ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT demo MATCHES "A0 01 00 00 00 00 AF 0E  stop")
    message(FATAL_ERROR "the zip's ptzhost.exe did not run the demo (${rc}):\n${errors}${demo}")
  endif()
  # The driver it loaded is the one beside it.
  execute_process(COMMAND ${emulator} x64\\ptzhost.exe info
    WORKING_DIRECTORY ${kit}
    OUTPUT_VARIABLE info ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT info MATCHES "^driver: [^\n]*kit-check.${folder}.x64.pelco_spectra_p.dll\r?\n")
    message(FATAL_ERROR "the zip's ptzhost.exe did not load the DLL beside it (${rc}):\n${errors}${info}")
  endif()
  foreach(arch x64 x86)
    execute_process(COMMAND ${emulator} consumer.exe
      WORKING_DIRECTORY ${kit}/${arch}
      OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "consumer: frame A0 00 00 12 1C 06 AF 07")
      message(FATAL_ERROR "the ${arch} host linked against the zip's DLL failed (${rc}):\n${errors}${out}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${unpacked})
message(STATUS "${ZIP}: ${files}")
