# Run by `cmake --install` (PspGateway.cmake): writes the gateway's unit
# with the paths of this install, the prefix given to it included, and
# installs it. Given, relative to the prefix: PSP_UNIT_BINDIR,
# PSP_UNIT_SYSCONFDIR, PSP_UNIT_DOCDIR; and the template and a staging
# folder in the build.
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
