# The zip for installers, made by CPack from a Windows build of the tools
# (cpack -G ZIP in the build folder): the two programs, the DLL, the host
# header, README-windows.txt and the demo script, in one folder, the
# install component "kit". A host developer's install (PspInstall.cmake)
# is another matter and leaves it alone.
set(psp_kit kit)

# Windows line ends for Notepad.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in
  ${PROJECT_BINARY_DIR}/README-windows.txt @ONLY NEWLINE_STYLE WIN32)

install(TARGETS ptzhost ptzdome_program RUNTIME DESTINATION . COMPONENT ${psp_kit})
install(FILES $<TARGET_FILE:pelco_spectra_p> ${PROJECT_BINARY_DIR}/README-windows.txt
  DESTINATION . COMPONENT ${psp_kit})
install(FILES ${PROJECT_SOURCE_DIR}/descr/include/pelco_spectra_p.h
  DESTINATION include COMPONENT ${psp_kit})
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.ptz
  DESTINATION examples COMPONENT ${psp_kit})

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${psp_kit})
# The zip and its folder have one name.
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64)
set(CPACK_ARCHIVE_KIT_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# Where cpack puts it, for its test (include(CPack) changes the name).
set(PSP_KIT_ZIP ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
include(CPack)
