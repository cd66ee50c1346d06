# Run by `cmake --install` (PspGateway.cmake): writes the gateway's unit
# with the paths of this install, the prefix given to it included, and
# installs it, and the example configuration where the unit reads it
# unless a configuration is there already. Given, relative to the prefix:
# PSP_UNIT_BINDIR, PSP_UNIT_SYSCONFDIR, PSP_UNIT_DOCDIR; the unit's
# template, the example configuration and a staging folder in the build.
set(prefix "${CMAKE_INSTALL_PREFIX}")
# GNU's configuration folder: /etc for the prefix /usr, PREFIX/etc
# otherwise.
if(prefix STREQUAL "/usr")
  set(PSP_UNIT_CONFDIR /etc/ptzhost)
else()
  set(PSP_UNIT_CONFDIR "${prefix}/${PSP_UNIT_SYSCONFDIR}/ptzhost")
endif()
set(PSP_UNIT_BINDIR "${prefix}/${PSP_UNIT_BINDIR}")
set(PSP_UNIT_DOCDIR "${prefix}/${PSP_UNIT_DOCDIR}")
# A staging folder of this install's own, so that two installs at once (a
# package made while another prefix is filled) write no file in turn.
string(MD5 stage "$ENV{DESTDIR}${prefix}")
set(stage "${PSP_UNIT_STAGE}/${stage}/ptzhost.service")
configure_file("${PSP_UNIT_TEMPLATE}" "${stage}" @ONLY)
file(INSTALL "${stage}" DESTINATION "${prefix}/lib/systemd/system")
# An administrator's configuration is never overwritten by installing
# again; the example stays in the documentation beside it.
if(NOT EXISTS "$ENV{DESTDIR}${PSP_UNIT_CONFDIR}/gateway.toml")
  file(INSTALL "${PSP_GATEWAY_EXAMPLE}" DESTINATION "${PSP_UNIT_CONFDIR}")
endif()
