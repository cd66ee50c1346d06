# The gateway on a Linux box: what `cmake --install` of a tools build puts
# into the prefix beside the host developer's files (PspInstall.cmake), in
# the install component "gateway":
#   bin/ptzhost, bin/ptzdome
#   LIBDIR/ptzhost/       the driver that the installed ptzhost loads
#                         (PSP_TOOLS_DRIVER_DIR, found from the program's
#                         own folder, so an unpacked package works anywhere)
#   lib/systemd/system/ptzhost.service, lib/sysusers.d/ptzhost.conf
#   share/doc/ptzhost/    README.md, LICENSE, NOTICES.txt,
#                         examples/gateway.toml, and CHANGELOG.md (component
#                         "gateway-changelog")
#   SYSCONFDIR/ptzhost/gateway.toml, the example, unless one is there
# The unit is written as it is installed, with the paths of that install
# (a --prefix given to cmake --install included), so that it runs what was
# installed beside it; the package's is for /usr, its configuration in
# /etc/ptzhost.
# `cpack -G DEB` in the build folder makes the Debian package "ptzhost" of
# that component, for the build's architecture (amd64, or arm64 from the
# arm64 preset), with the files Debian wants besides (component
# "gateway-deb": copyright, changelogs) and the maintainer scripts in
# packaging/debian/.
include(PspNotices)

set(psp_gateway gateway)
set(psp_gateway_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/ptzhost)

install(TARGETS ptzhost ptzdome_program
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${psp_gateway})
# The soname's link too, which is what the loader of a host would open.
install(TARGETS pelco_spectra_p
  LIBRARY DESTINATION ${PSP_TOOLS_DRIVER_DIR} COMPONENT ${psp_gateway}
    NAMELINK_SKIP)
install(FILES ${PROJECT_SOURCE_DIR}/examples/gateway.toml
  DESTINATION ${psp_gateway_docdir}/examples COMPONENT ${psp_gateway})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ptzhost.sysusers
  DESTINATION lib/sysusers.d RENAME ptzhost.conf COMPONENT ${psp_gateway})

psp_notices(OUTPUT ${PROJECT_BINARY_DIR}/gateway-NOTICES.txt
  TITLE "ptzhost and ptzdome, and the driver they load"
  TARGETS ptzhost ptzdome_program pelco_spectra_p)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${psp_gateway_docdir} COMPONENT ${psp_gateway})
install(FILES ${PROJECT_BINARY_DIR}/gateway-NOTICES.txt
  DESTINATION ${psp_gateway_docdir} RENAME NOTICES.txt COMPONENT ${psp_gateway})
# The package has it as Debian names it, changelog.gz (below).
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${psp_gateway_docdir} COMPONENT gateway-changelog)

# The unit, written at install time for the prefix then in force, and the
# configuration it reads (cmake/PspGatewayFiles.cmake).
install(CODE "
  set(PSP_UNIT_TEMPLATE [[${PROJECT_SOURCE_DIR}/packaging/ptzhost.service.in]])
  set(PSP_GATEWAY_EXAMPLE [[${PROJECT_SOURCE_DIR}/examples/gateway.toml]])
  set(PSP_UNIT_STAGE [[${PROJECT_BINARY_DIR}/gateway-unit]])
  set(PSP_UNIT_SYSCONFDIR [[${CMAKE_INSTALL_SYSCONFDIR}]])
  set(PSP_UNIT_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(PSP_UNIT_DOCDIR [[${psp_gateway_docdir}]])
  include([[${CMAKE_CURRENT_LIST_DIR}/PspGatewayFiles.cmake]])
  " COMPONENT ${psp_gateway})

# What Debian wants of a package besides: the copyright file (the licence,
# and where the notices are, which at 2 MB are not copied again), the
# upstream changelog and Debian's own, compressed as Debian compresses
# them. Not part of a plain install.
set(PSP_PACKAGE_MAINTAINER
  "pelco_spectra_p maintainers <maintainers@users.noreply.c-seed-b05cf456.example>"
  CACHE STRING "The Debian package's maintainer, NAME <ADDRESS>")
set(PSP_DEB_VERSION ${PROJECT_VERSION}-1)
# RFC 5322, as Debian changelogs date their entries; SOURCE_DATE_EPOCH
# fixes it for a reproducible package.
string(TIMESTAMP PSP_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(psp_deb_docs ${PROJECT_BINARY_DIR}/gateway-deb)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
  ${psp_deb_docs}/changelog.Debian @ONLY)
find_program(PSP_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${psp_deb_docs}/changelog.gz ${psp_deb_docs}/changelog.Debian.gz
  COMMAND ${PSP_GZIP} -9nc ${PROJECT_SOURCE_DIR}/CHANGELOG.md > changelog.gz
  COMMAND ${PSP_GZIP} -9nc changelog.Debian > changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${psp_deb_docs}/changelog.Debian
  WORKING_DIRECTORY ${psp_deb_docs})
add_custom_target(psp_gateway_deb_docs ALL DEPENDS ${psp_deb_docs}/changelog.gz)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE psp_licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE)
file(CONFIGURE OUTPUT ${psp_deb_docs}/copyright @ONLY CONTENT
  "${psp_licence}
The third-party components that ptzhost and ptzdome contain are listed,
each with its version and its licence text, in
/usr/share/doc/ptzhost/NOTICES.txt.
")
install(FILES ${psp_deb_docs}/changelog.gz ${psp_deb_docs}/changelog.Debian.gz
  ${psp_deb_docs}/copyright
  DESTINATION ${psp_gateway_docdir} COMPONENT gateway-deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ptzhost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PSP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "gateway and bench tools for P-protocol dome cameras on RS-485")
# Debian's lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ptzhost drives Pelco Spectra domes through their camera-control driver:"
  "from scripts and the keyboard on a bench, and as a service (ptzhost serve)"
  "that gives operators a web console and video-management systems an ONVIF"
  "device. ptzdome is a virtual dome and a monitor of the bus.")
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};${psp_gateway};/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};gateway-deb;/")
# The package installs into /usr with the configuration in /etc, as the
# unit is written for them.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# systemd-sysusers, which the maintainer scripts run (deb-systemd-helper
# is essential).
set(CPACK_DEBIAN_PACKAGE_DEPENDS systemd)
# conffiles: dpkg keeps the administrator's configuration through upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The architecture the build is for (arm64 from the arm64 preset), which
# dpkg-shlibdeps also needs to find that architecture's libraries.
find_program(PSP_DPKG_ARCHITECTURE dpkg-architecture)
if(PSP_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${PSP_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE}
      -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
configure_file(${CMAKE_CURRENT_LIST_DIR}/PspGatewayCPack.cmake.in
  ${PROJECT_BINARY_DIR}/PspGatewayCPack.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/PspGatewayCPack.cmake)
# Where cpack puts it, for its test.
set(PSP_GATEWAY_DEB
  ${CPACK_PACKAGE_DIRECTORY}/ptzhost_${PSP_DEB_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
include(CPack)
