# psp_version: an INTERFACE target carrying the generated psp_version.h, so
# that every program prints the one project version for --version.
#   target_link_libraries(prog PRIVATE psp_version)   then   #include "psp_version.h"
configure_file(${CMAKE_CURRENT_LIST_DIR}/psp_version.h.in
  ${PROJECT_BINARY_DIR}/generated/psp_version.h @ONLY)
add_library(psp_version INTERFACE)
target_include_directories(psp_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
