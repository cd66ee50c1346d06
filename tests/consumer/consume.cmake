# cmake -DMODE=... -P consume.cmake: one step of the consumer test.
#   MODE=install       install the driver's build tree into PREFIX, afresh
#   MODE=package       build and run the consumer project (ctest
#                      --build-and-test) through the installed CMake package
#   MODE=subdirectory  the same with add_subdirectory of SOURCE_DIR
#   MODE=pkgconfig     compile consumer.c directly with the flags that
#                      pkg-config gives for the installed .pc file, and run it
# Other inputs: BINARY_DIR (the driver's build tree), WORK_DIR, CONFIG,
# GENERATOR, C_COMPILER, CXX_COMPILER, CTEST, LIBDIR, BINDIR, VERSION,
# PKG_CONFIG.

function(run)
  string(REPLACE ";" " " shown "${ARGN}")
  message(STATUS "consume: ${shown}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consume: failed (${rc}): ${shown}")
  endif()
endfunction()

set(here ${CMAKE_CURRENT_LIST_DIR})
set(prefix ${WORK_DIR}/prefix)
if(CONFIG)
  set(config_args --config ${CONFIG})
  set(build_config --build-config ${CONFIG})
endif()

# The consumer project's configure, build and run, in a build tree afresh.
function(build_and_run_project name)
  set(build ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${build})
  run(${CTEST} --build-and-test ${here} ${build}
    --build-generator ${GENERATOR} ${build_config}
    --build-options -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG} ${ARGN}
    --test-command consumer)
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix} ${config_args})
elseif(MODE STREQUAL "package")
  build_and_run_project(package -DPSP_CONSUME=package
    -DCMAKE_PREFIX_PATH=${prefix} -DPSP_EXPECTED_VERSION=${VERSION})
elseif(MODE STREQUAL "subdirectory")
  build_and_run_project(subdirectory -DPSP_CONSUME=subdirectory
    -DPSP_SOURCE_DIR=${SOURCE_DIR})
elseif(MODE STREQUAL "pkgconfig")
  # Only the installed .pc file, none of the machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --modversion pelco_spectra_p
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT found STREQUAL VERSION)
    message(FATAL_ERROR "consume: pkg-config found '${found}', built ${VERSION}")
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs pelco_spectra_p
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "consume: pkg-config --cflags --libs failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(build ${WORK_DIR}/pkgconfig)
  file(REMOVE_RECURSE ${build})
  file(MAKE_DIRECTORY ${build})
  run(${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror
    ${here}/consumer.c ${flags} -o ${build}/consumer)
  # Found at run time the way such a host finds it: the loader's path.
  if(WIN32)
    set(ENV{PATH} "${prefix}/${BINDIR};$ENV{PATH}")
  elseif(APPLE)
    set(ENV{DYLD_LIBRARY_PATH} ${prefix}/${LIBDIR})
  else()
    set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
  endif()
  run(${build}/consumer)
else()
  message(FATAL_ERROR "consume: unknown MODE '${MODE}'")
endif()
