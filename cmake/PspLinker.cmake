# psp_linker: lld, where installed, links the project's programs and tests
# in a native build: it takes a fifth of GNU ld's time over their debug
# information, and every rebuild of a console file ends in several links.
# The driver library keeps the compiler's own linker, as it is shipped; a
# cross build keeps its toolchain's. -DPSP_LLD=OFF goes without it.
# Linked through psp_warnings, which every target of the project links.
option(PSP_LLD "Link the programs and tests with lld, where installed" ON)
add_library(psp_linker INTERFACE)
if(PSP_LLD AND NOT CMAKE_CROSSCOMPILING AND NOT MSVC)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld PSP_HAVE_LLD)
  if(PSP_HAVE_LLD)
    target_link_options(psp_linker INTERFACE
      $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-fuse-ld=lld>)
  endif()
endif()
