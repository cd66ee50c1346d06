# Checks the gateway as it is installed (cmake/PspGateway.cmake), in one of
# two modes:
#   MODE=install  `cmake --install` of the build into WORK/prefix: the files,
#                 the unit written for that prefix and `systemd-analyze
#                 verify` on it, the sysusers file as systemd-sysusers reads
#                 it, the configuration kept through a second install
#   MODE=package  `cpack -G DEB` (CPACK, CONFIG): the package's files,
#                 fields and conffiles, lintian with no error, and the
#                 package unpacked into WORK/unpacked
# In both, the installed ptzhost is run from where it lies (through
# EMULATOR, a |-separated command, for another architecture): --version,
# the demo with the driver installed beside it, not the build's, and the
# unit's command on the installed configuration with --check.
# Usage: cmake -DMODE=... -DBINARY_DIR=... -DWORK=... -DDRIVER_DIR=LIBDIR/ptzhost
#              -DDEMO=examples/demo.ptz -DVERSION=... [-DEMULATOR=...]
#              [-DCPACK=... -DCONFIG=... -DDEB=... -DARCH=amd64 -DLINTIAN=...]
#              [-DSYSTEMD_ANALYZE=... -DSYSTEMD_SYSUSERS=...] -P this

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# Runs the command (a list); its status and output (standard output, then
# standard error) in OUT_rc and OUT_text.
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE text
    RESULT_VARIABLE rc)
  set(${out}_rc ${rc} PARENT_SCOPE)
  set(${out}_text "${text}" PARENT_SCOPE)
endfunction()

# The files under ROOT, relative to it, symbolic links included, sorted.
function(files_under root out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(expect_files root expected)
  files_under(${root} found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    list(JOIN found "\n  " found)
    list(JOIN expected "\n  " expected)
    fail("${root} holds\n  ${found}\nnot\n  ${expected}")
  endif()
endfunction()

# The installed programs run from PREFIX (ROOT/PREFIX as unpacked):
# --version, the default driver being the one installed with them, and
# the demo through it.
function(expect_programs_run root prefix)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  set(ptzhost ${emulator} ${root}${prefix}/bin/ptzhost)
  foreach(program ptzhost ptzdome)
    run(version ${emulator} ${root}${prefix}/bin/${program} --version)
    if(NOT version_rc EQUAL 0 OR NOT version_text STREQUAL "${program} (pelco_spectra_p) ${VERSION}\n")
      fail("${program} --version from ${root}${prefix}/bin: status ${version_rc}:\n${version_text}")
    endif()
  endforeach()
  run(help ${ptzhost} --help)
  string(REGEX REPLACE "\n +" " " help_text "${help_text}")
  string(FIND "${help_text}" "(default: ${root}${prefix}/${DRIVER_DIR}/libpelco_spectra_p.so" at)
  if(at EQUAL -1)
    fail("ptzhost from ${root}${prefix}/bin does not take the driver installed with it:\n${help_text}")
  endif()
  run(demo ${ptzhost} --script ${DEMO})
  if(NOT demo_rc EQUAL 0 OR NOT demo_text MATCHES "\nA0 01 00 00 00 00 AF 0E  stop  \\| dome 2: ")
    fail("the demo from ${root}${prefix}/bin: status ${demo_rc}:\n${demo_text}")
  endif()
endfunction()

# The unit's command: the installed ptzhost on the installed configuration,
# which it reads as the service would (--check, under ROOT as unpacked).
function(expect_exec_start root unit bindir confdir)
  file(STRINGS ${root}${unit} exec REGEX "^ExecStart=")
  set(wanted "ExecStart=${bindir}/ptzhost serve --config ${confdir}/ptzhost/gateway.toml")
  if(NOT exec STREQUAL wanted)
    fail("${unit}: '${exec}', not '${wanted}'")
  endif()
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  run(check ${emulator} ${root}${bindir}/ptzhost serve
    --config ${root}${confdir}/ptzhost/gateway.toml --check)
  if(NOT check_rc EQUAL 0 OR NOT check_text MATCHES "\nline \"[^\"]*\" on /dev/ttyUSB0 ")
    fail("the unit's command with --check: status ${check_rc}:\n${check_text}")
  endif()
endfunction()

set(gateway_files
  bin/ptzhost bin/ptzdome
  ${DRIVER_DIR}/libpelco_spectra_p.so.1 ${DRIVER_DIR}/libpelco_spectra_p.so.${VERSION}
  lib/systemd/system/ptzhost.service lib/sysusers.d/ptzhost.conf
  share/doc/ptzhost/README.md share/doc/ptzhost/LICENSE
  share/doc/ptzhost/NOTICES.txt share/doc/ptzhost/examples/gateway.toml)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

if(MODE STREQUAL "install")
  set(prefix ${WORK}/prefix)
  run(install ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
  if(NOT install_rc EQUAL 0)
    fail("cmake --install failed:\n${install_text}")
  endif()
  # Only the gateway's part of the prefix; the host developer's files are
  # the consumer tests' (tests/consumer).
  files_under(${prefix} all)
  list(FILTER all INCLUDE REGEX "^(bin/|${DRIVER_DIR}/|lib/systemd/|lib/sysusers.d/|share/doc/ptzhost/|etc/)")
  set(expected ${gateway_files} share/doc/ptzhost/CHANGELOG.md etc/ptzhost/gateway.toml)
  list(SORT expected)
  if(NOT all STREQUAL expected)
    fail("cmake --install put\n  ${all}\nnot\n  ${expected}")
  endif()
  set(unit ${prefix}/lib/systemd/system/ptzhost.service)
  expect_exec_start("" ${unit} ${prefix}/bin ${prefix}/etc)
  # Installing again keeps the configuration as the administrator left it.
  set(config ${prefix}/etc/ptzhost/gateway.toml)
  file(APPEND ${config} "# edited on the box\n")
  run(again ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
  file(READ ${config} edited)
  if(NOT again_rc EQUAL 0 OR NOT edited MATCHES "# edited on the box\n$")
    fail("installing again replaced the edited ${config}:\n${again_text}")
  endif()
  # Any warning is a fault in the unit: an unknown or misspelt key is only
  # warned of.
  run(verify ${SYSTEMD_ANALYZE} verify ${unit})
  if(NOT verify_rc EQUAL 0 OR NOT verify_text STREQUAL "")
    fail("systemd-analyze verify ${unit}: status ${verify_rc}:\n${verify_text}")
  endif()
  run(users ${SYSTEMD_SYSUSERS} --dry-run --root=${WORK}/sysusers-root
    ${prefix}/lib/sysusers.d/ptzhost.conf)
  if(NOT users_rc EQUAL 0 OR NOT users_text MATCHES "Creating user 'ptzhost'")
    fail("systemd-sysusers on ptzhost.conf: status ${users_rc}:\n${users_text}")
  endif()
  expect_programs_run("" ${prefix})
elseif(MODE STREQUAL "package")
  run(made ${CPACK} -G DEB --config ${CONFIG})
  if(NOT made_rc EQUAL 0 OR NOT EXISTS ${DEB})
    fail("cpack -G DEB did not make ${DEB}: status ${made_rc}:\n${made_text}")
  endif()
  set(unpacked ${WORK}/unpacked)
  run(unpack dpkg-deb -x ${DEB} ${unpacked})
  list(TRANSFORM gateway_files PREPEND usr/)
  expect_files(${unpacked} "${gateway_files};etc/ptzhost/gateway.toml;usr/share/doc/ptzhost/changelog.gz;usr/share/doc/ptzhost/changelog.Debian.gz;usr/share/doc/ptzhost/copyright")
  expect_exec_start(${unpacked} /usr/lib/systemd/system/ptzhost.service /usr/bin /etc)
  # dpkg keeps the administrator's configuration through upgrades.
  run(conffiles dpkg-deb --info ${DEB} conffiles)
  if(NOT conffiles_text STREQUAL "/etc/ptzhost/gateway.toml\n")
    fail("${DEB}: conffiles '${conffiles_text}', not /etc/ptzhost/gateway.toml")
  endif()
  foreach(field Package Architecture Depends)
    run(${field} dpkg-deb -f ${DEB} ${field})
    string(STRIP "${${field}_text}" ${field})
  endforeach()
  if(NOT Package STREQUAL "ptzhost" OR NOT Architecture STREQUAL "${ARCH}"
      OR NOT Depends MATCHES "(^|, )libc6 " OR NOT Depends MATCHES "systemd")
    fail("${DEB}: Package '${Package}', Architecture '${Architecture}', Depends '${Depends}'")
  endif()
  run(lint ${LINTIAN} --fail-on error --tag-display-limit 0 ${DEB})
  message(STATUS "lintian ${DEB}:\n${lint_text}")
  if(NOT lint_rc EQUAL 0)
    fail("lintian finds errors in ${DEB}:\n${lint_text}")
  endif()
  expect_programs_run(${unpacked} /usr)
else()
  fail("MODE is install or package, not '${MODE}'")
endif()
