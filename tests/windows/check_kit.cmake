# Checks the installers' zip (cmake/PspWindowsKit.cmake): one folder named
# as the zip, holding exactly the programs, the DLL, the host header, the
# Windows readme and the demo script; the readme with Windows line ends;
# and, given a way to run Windows programs (EMULATOR, a |-separated
# command such as wine-run.sh's), the demo as the readme runs it, in the
# unpacked folder, with nothing else beside the programs.
# With CPACK and CONFIG (the build's CPackConfig.cmake) it makes the zip
# first, as the build's cpack would.
# Usage: cmake -DZIP=.../pelco_spectra_p-VERSION-windows-x64.zip
#              [-DCPACK=cpack -DCONFIG=...] [-DEMULATOR=...] -P this
if(CPACK)
  execute_process(COMMAND ${CPACK} -G ZIP --config ${CONFIG}
    OUTPUT_VARIABLE made ERROR_VARIABLE made RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${made}")
  endif()
endif()
get_filename_component(folder ${ZIP} NAME_WLE)
set(expected
  ${folder}/README-windows.txt
  ${folder}/examples/demo.ptz
  ${folder}/include/pelco_spectra_p.h
  ${folder}/pelco_spectra_p.dll
  ${folder}/ptzdome.exe
  ${folder}/ptzhost.exe)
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
# In hex, a byte a pair ("0d 0a "): file(READ) as text drops the CRs.
file(READ ${unpacked}/${folder}/README-windows.txt readme HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${readme}")
string(REPLACE "0d 0a " "" bare "${bytes}")
if(NOT rc EQUAL 0 OR bare STREQUAL bytes OR bare MATCHES "(^| )0a ")
  message(FATAL_ERROR "${ZIP}: README-windows.txt is not written with CRLF line ends")
endif()

if(EMULATOR)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  execute_process(COMMAND ${emulator} ptzhost.exe --script examples\\demo.ptz
    WORKING_DIRECTORY ${unpacked}/${folder}
    OUTPUT_VARIABLE demo ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT demo MATCHES "A0 01 00 00 00 00 AF 0E  stop")
    message(FATAL_ERROR "the zip's ptzhost.exe did not run the demo (${rc}):\n${errors}${demo}")
  endif()
  # The driver it loaded is the one beside it.
  execute_process(COMMAND ${emulator} ptzhost.exe info
    WORKING_DIRECTORY ${unpacked}/${folder}
    OUTPUT_VARIABLE info ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT info MATCHES "^driver: [^\n]*kit-check.${folder}.pelco_spectra_p.dll\r?\n")
    message(FATAL_ERROR "the zip's ptzhost.exe did not load the DLL beside it (${rc}):\n${errors}${info}")
  endif()
endif()
file(REMOVE_RECURSE ${unpacked})
message(STATUS "${ZIP}: ${files}")
