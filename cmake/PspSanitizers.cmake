# psp_sanitizers: run-time instrumentation for every target of the project.
# PSP_SANITIZE lists the sanitizers as -fsanitize takes them ("address,
# undefined", "thread"); empty builds without. Any report is fatal, so a
# test that trips one fails. Linked through psp_warnings, which every target
# of the project links, so nothing is left uninstrumented.
set(PSP_SANITIZE "" CACHE STRING
  "Sanitizers for every target, e.g. address,undefined or thread")

add_library(psp_sanitizers INTERFACE)
set(psp_sanitize "${PSP_SANITIZE}")
if(PSP_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PSP_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  # Fuzzing finds only what the instrumentation can see.
  if(NOT psp_sanitize)
    set(psp_sanitize address,undefined)
  endif()
  # Coverage feedback from the driver's code; each fuzz target links the
  # libFuzzer main itself.
  target_compile_options(psp_sanitizers INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(psp_sanitize)
  if(MSVC)
    message(FATAL_ERROR "PSP_SANITIZE needs GCC or Clang")
  endif()
  target_compile_options(psp_sanitizers INTERFACE
    -fsanitize=${psp_sanitize} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(psp_sanitizers INTERFACE -fsanitize=${psp_sanitize})
endif()
