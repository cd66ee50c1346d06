# psp_add_test(NAME SOURCES src... [LIBRARIES lib...] [ARGS arg...])
# Builds one test binary and registers it with CTest under NAME.
find_package(GTest REQUIRED)

function(psp_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;ARGS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} psp_warnings)
  # GoogleTest and the shared case table need C++17 whatever the compiler's
  # default.
  target_compile_features(${name} PRIVATE cxx_std_17)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} ${arg_ARGS})
endfunction()
