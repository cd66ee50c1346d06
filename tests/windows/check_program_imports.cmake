# Checks that a Windows program imports only DLLs that every Windows has
# (objdump -p's import table): the compiler's runtime (libstdc++,
# libgcc_s, libwinpthread) is linked in, so that the program runs from a
# folder with nothing but the driver's DLL beside it.
# Usage: cmake -DOBJDUMP=... -DPROGRAM=... -P this
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM}
  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "\tDLL Name: [^\r\n]+" entries "${dump}")
set(imports "")
set(foreign "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\tDLL Name: " "" dll "${entry}")
  list(APPEND imports ${dll})
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|advapi32|user32|ole32|shlwapi|ws2_32|mswsock|bcrypt|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(imports STREQUAL "")
  message(FATAL_ERROR "${PROGRAM}: no import table found")
endif()
if(foreign)
  message(FATAL_ERROR "${PROGRAM} imports DLLs that Windows does not have: ${foreign}")
endif()
message(STATUS "${PROGRAM} imports: ${imports}")
