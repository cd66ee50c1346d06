# psp_add_test(NAME SOURCES src... [LIBRARIES lib...] [ARGS arg...]
#              [SKIP_RETURN_CODE N])
# Builds one test binary and registers it with CTest under NAME; a binary
# that exits with N (when given) is reported as skipped, for a test whose
# reference material is not there.
# The GoogleTest suites are native; the Windows tests (tests/windows) use
# no framework, so a mingw-w64 cross build needs no GoogleTest.
if(NOT WIN32)
  find_package(GTest REQUIRED)
endif()

# Cross-built programs run only through CMAKE_CROSSCOMPILING_EMULATOR (Wine
# for Windows); without one, their tests are listed as disabled, not failed.
function(psp_disable_without_emulator)
  if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set_tests_properties(${ARGN} PROPERTIES DISABLED TRUE)
  endif()
endfunction()

function(psp_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SKIP_RETURN_CODE" "SOURCES;LIBRARIES;ARGS")
  add_executable(${name} ${arg_SOURCES})
  # psp_test_support: the shared case table, hex helpers and fixtures.
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} psp_test_support psp_warnings)
  # GoogleTest and the shared case table need C++17 whatever the compiler's
  # default.
  target_compile_features(${name} PRIVATE cxx_std_17)
  add_test(NAME ${name} COMMAND ${name} ${arg_ARGS})
  if(DEFINED arg_SKIP_RETURN_CODE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${arg_SKIP_RETURN_CODE})
  endif()
  psp_disable_without_emulator(${name})
endfunction()

# psp_add_cli_tests(TARGET [NAME PROGRAM]): every program of the project
# answers --version with "PROGRAM (pelco_spectra_p) VERSION", the one project
# version, and --help with a usage text that begins "usage: PROGRAM".
# PROGRAM is the target's name unless the program is called otherwise.
function(psp_add_cli_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "")
  set(program ${target})
  if(arg_NAME)
    set(program ${arg_NAME})
  endif()
  string(REPLACE "." "\\." version "${PROJECT_VERSION}")
  add_test(NAME ${program}_version COMMAND ${target} --version)
  set_tests_properties(${program}_version PROPERTIES
    PASS_REGULAR_EXPRESSION "^${program} \\(${PROJECT_NAME}\\) ${version}\r?\n$")
  add_test(NAME ${program}_help COMMAND ${target} --help)
  set_tests_properties(${program}_help PROPERTIES
    PASS_REGULAR_EXPRESSION "^usage: ${program} ")
  psp_disable_without_emulator(${program}_version ${program}_help)
endfunction()

# psp_add_run_test(NAME COMMAND program [arg...] STATUS N EXPECT REGEX):
# passes when the program exits with status N and what it prints (standard
# output, then standard error) matches REGEX. PROGRAM is a path, such as
# $<TARGET_FILE:...>. For a program whose failures are as much its answer
# as its successes, where PASS_REGULAR_EXPRESSION alone ignores the status.
function(psp_add_run_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;STATUS;EXPECT" "COMMAND")
  set(command ${CMAKE_CROSSCOMPILING_EMULATOR} ${arg_COMMAND})
  add_test(NAME ${arg_NAME}
    COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${command}" -DSTATUS=${arg_STATUS}
      "-DEXPECT=${arg_EXPECT}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/psp_run_test.cmake)
  psp_disable_without_emulator(${arg_NAME})
endfunction()

# The Python tests' shared support (tests/support/python: the ptzsupport
# package), importable by each test registered through
# psp_add_python_tests, and by the tests named to psp_python_support.
set(PSP_PYTHON_SUPPORT ${CMAKE_CURRENT_LIST_DIR}/../tests/support/python)
cmake_path(NORMAL_PATH PSP_PYTHON_SUPPORT)
function(psp_python_support)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT
    "PYTHONPATH=${PSP_PYTHON_SUPPORT}")
endfunction()

# psp_add_python_tests(NAME SCRIPT script [ARGS arg...] [DEBIAN_PYTHON]):
# a unittest script as one CTest entry per test, NAME.CLASS.METHOD, so that
# its tests run in parallel: the script's own arguments, then the test's
# name. DEBIAN_PYTHON: run by the system's python3 (/usr/bin), for a
# script that imports a module of Debian's python3-* packages, which
# another interpreter first on the PATH would not see.
function(psp_add_python_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DEBIAN_PYTHON" "SCRIPT" "ARGS")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(interpreter Python3::Interpreter)
  if(arg_DEBIAN_PYTHON)
    find_program(PSP_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
    if(PSP_DEBIAN_PYTHON)
      set(interpreter ${PSP_DEBIAN_PYTHON})
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_SCRIPT})
  file(STRINGS ${arg_SCRIPT} lines REGEX "^class [A-Za-z0-9_]+\\(|^    def test_")
  set(class "")
  set(tests "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+)\\(")
      set(class ${CMAKE_MATCH_1})
    elseif(class AND line MATCHES "^    def (test_[A-Za-z0-9_]+)")
      list(APPEND tests ${class}.${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT tests)
    message(FATAL_ERROR "${arg_SCRIPT}: no test")
  endif()
  foreach(test IN LISTS tests)
    add_test(NAME ${name}.${test}
      COMMAND ${interpreter} ${arg_SCRIPT} ${arg_ARGS} ${test})
    psp_python_support(${name}.${test})
  endforeach()
endfunction()
