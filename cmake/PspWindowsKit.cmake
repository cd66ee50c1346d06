# The zip for installers and host developers, made by CPack from the x64
# Windows build (cpack -G ZIP in the build folder), the install component
# "kit":
#   x64/  the 64-bit DLL, its import library (.lib, made from the .def file,
#         which MSVC and mingw-w64 both link) and the .def file; ptzhost.exe
#         and ptzdome.exe, stripped
#   x86/  the same DLL files for 32-bit hosts, from a build of the driver
#         alone for x86 inside this one
#   include/pelco_spectra_p.h, examples/demo.ptz, README-windows.txt,
#   host-guide.md, CHANGELOG.md, LICENSE.txt, NOTICES.txt
# The programs' debug information stays beside them in the build
# (psp_split_debug_info, cmake/PspDebugInfo.cmake). A
# host developer's install (PspInstall.cmake) is another matter and leaves
# the kit alone.
include(ExternalProject)
include(PspNotices)
set(psp_kit kit)

# The x86 DLL: the driver alone, cross-built for 32-bit Windows and
# installed into a folder of this build.
set(psp_x86_prefix ${PROJECT_BINARY_DIR}/x86-driver)
ExternalProject_Add(psp_driver_x86
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/x86-driver-build
  INSTALL_DIR ${psp_x86_prefix}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-w64-i686.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_BINDIR=bin
    -DPSP_BUILD_TESTS=OFF -DPSP_BUILD_TOOLS=OFF -DPSP_WERROR=${PSP_WERROR}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${psp_x86_prefix}/bin/pelco_spectra_p.dll
    ${psp_x86_prefix}/lib/pelco_spectra_p.lib)

# Windows line ends for Notepad.
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in
  ${PROJECT_BINARY_DIR}/README-windows.txt @ONLY NEWLINE_STYLE WIN32)

psp_notices(OUTPUT ${PROJECT_BINARY_DIR}/kit-NOTICES.txt
  TITLE "the ${PROJECT_NAME} kit for Windows: the DLLs (x64 and x86, built alike), ptzhost.exe and ptzdome.exe"
  TARGETS pelco_spectra_p ptzhost ptzdome_program)

install(TARGETS ptzhost ptzdome_program RUNTIME DESTINATION x64 COMPONENT ${psp_kit})
set(psp_def ${PROJECT_SOURCE_DIR}/descr/pelco_spectra_p.def)
install(FILES $<TARGET_FILE:pelco_spectra_p> ${PSP_IMPORT_LIBRARY} ${psp_def}
  DESTINATION x64 COMPONENT ${psp_kit})
install(FILES ${psp_x86_prefix}/bin/pelco_spectra_p.dll
  ${psp_x86_prefix}/lib/pelco_spectra_p.lib ${psp_def}
  DESTINATION x86 COMPONENT ${psp_kit})
install(FILES ${PROJECT_BINARY_DIR}/README-windows.txt
  ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION . COMPONENT ${psp_kit})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt
  COMPONENT ${psp_kit})
install(FILES ${PROJECT_BINARY_DIR}/kit-NOTICES.txt DESTINATION .
  RENAME NOTICES.txt COMPONENT ${psp_kit})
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
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows)
set(CPACK_ARCHIVE_KIT_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# Where cpack puts it, for its test (include(CPack) changes the name).
set(PSP_KIT_ZIP ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
include(CPack)
