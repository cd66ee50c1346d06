# psp_warnings: the project's warning set, linked by every target of its own.
add_library(psp_warnings INTERFACE)
if(MSVC)
  target_compile_options(psp_warnings INTERFACE /W4 $<$<BOOL:${PSP_WERROR}>:/WX>)
else()
  target_compile_options(psp_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    $<$<BOOL:${PSP_WERROR}>:-Werror>)
endif()

# Instrumentation, when configured, reaches every target the same way, and
# so does the linker for programs.
include(PspSanitizers)
include(PspLinker)
target_link_libraries(psp_warnings INTERFACE psp_sanitizers psp_linker)
