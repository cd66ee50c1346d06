# What `cmake --install` puts into the prefix for host developers: the shared
# library (on Windows the DLL in bin/, its import library and the .def file
# in lib/), the host header, the CMake package and the pkg-config file, and
# in the documentation folder the licence and the notices of what the
# library contains. Nothing internal is installed or exported.
include(CMakePackageConfigHelpers)
include(PspNotices)

set(PSP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pelco_spectra_p)
set(PSP_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS pelco_spectra_p EXPORT pelco_spectra_pTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES ${PROJECT_SOURCE_DIR}/descr/include/pelco_spectra_p.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
psp_notices(OUTPUT ${PROJECT_BINARY_DIR}/NOTICES.txt
  TITLE "the ${PROJECT_NAME} library" TARGETS pelco_spectra_p)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/NOTICES.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/descr/pelco_spectra_p.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()
if(PSP_IMPORT_LIBRARY)
  install(FILES ${PSP_IMPORT_LIBRARY}
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()

install(EXPORT pelco_spectra_pTargets
  NAMESPACE pelco_spectra_p::
  DESTINATION ${PSP_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/pelco_spectra_pConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pelco_spectra_pConfig.cmake
  INSTALL_DESTINATION ${PSP_CMAKE_DIR})
# A new major version breaks hosts; the file also refuses a build of the
# other pointer size.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/pelco_spectra_pConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/pelco_spectra_pConfig.cmake
  ${PROJECT_BINARY_DIR}/pelco_spectra_pConfigVersion.cmake
  DESTINATION ${PSP_CMAKE_DIR} COMPONENT Development)

# The .pc file finds its prefix from its own place, so the tree still works
# when installed with `cmake --install --prefix` elsewhere or moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(PSP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(PSP_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(PSP_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  string(REGEX REPLACE "[^/]+" ".." psp_pc_up "${PSP_PKGCONFIG_DIR}")
  set(PSP_PC_PREFIX "\${pcfiledir}/${psp_pc_up}")
  set(PSP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(PSP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/pelco_spectra_p.pc.in
  ${PROJECT_BINARY_DIR}/pelco_spectra_p.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pelco_spectra_p.pc
  DESTINATION ${PSP_PKGCONFIG_DIR} COMPONENT Development)
