# The header-only libraries of the tools, for a cross build (the Windows
# tools with mingw-w64): each package's own folder of headers, from Debian's
# package, linked into a staging folder of the build tree, with a package
# file that the tools' find_package calls read. The cross compiler so sees
# exactly those headers and nothing else of /usr/include. Configure fails
# with the package to install when one is missing.
#
# One row a package: the name find_package takes, the Debian package, its
# folder in /usr/include, the targets it defines.
set(psp_staged_packages
  "CLI11|libcli11-dev|CLI|CLI11::CLI11"
  "nlohmann_json|nlohmann-json3-dev|nlohmann|nlohmann_json::nlohmann_json"
  "Boost|libboost-dev|boost|Boost::headers,Boost::boost"
  "tomlplusplus|libtomlplusplus-dev|toml++|tomlplusplus::tomlplusplus")

set(PSP_STAGED_FROM /usr/include CACHE PATH
  "Where Debian installs the headers that a cross build stages")
set(PSP_STAGING_DIR ${PROJECT_BINARY_DIR}/staging)

include(CMakePackageConfigHelpers)
find_program(PSP_DPKG_QUERY dpkg-query REQUIRED)

# The upstream version of an installed Debian package ("2.1.2+ds-1" gives
# 2.1.2); fails, naming the package, when it is not installed.
function(psp_debian_version package out)
  execute_process(COMMAND ${PSP_DPKG_QUERY} -W -f=\${Status}|\${Version} ${package}
    OUTPUT_VARIABLE answer ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT answer MATCHES "install ok installed\\|([0-9]+(\\.[0-9]+)*)")
    message(FATAL_ERROR "The Windows tools need Debian's ${package}: "
      "install it (apt-get install ${package}, or scripts/deps.sh windows)")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(psp_stage_package name package folder targets)
  psp_debian_version(${package} version)
  set(from ${PSP_STAGED_FROM}/${folder})
  if(NOT IS_DIRECTORY ${from})
    message(FATAL_ERROR "${from} is missing: reinstall Debian's ${package}")
  endif()
  file(MAKE_DIRECTORY ${PSP_STAGING_DIR}/include)
  file(CREATE_LINK ${from} ${PSP_STAGING_DIR}/include/${folder} SYMBOLIC)

  set(dir ${PSP_STAGING_DIR}/cmake/${name})
  set(include ${PSP_STAGING_DIR}/include)
  set(config "# ${name} ${version}, headers only, from Debian's ${package}: staged for a cross build.\n")
  string(REPLACE "," ";" targets "${targets}")
  foreach(target IN LISTS targets)
    string(APPEND config
      "if(NOT TARGET ${target})\n"
      "  add_library(${target} INTERFACE IMPORTED)\n"
      "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${include}\")\n"
      "endif()\n")
  endforeach()
  string(APPEND config "set(${name}_INCLUDE_DIRS \"${include}\")\n")
  file(WRITE ${dir}/${name}Config.cmake "${config}")
  write_basic_package_version_file(${dir}/${name}ConfigVersion.cmake
    VERSION ${version} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  set(${name}_DIR ${dir} CACHE PATH "${name}'s staged package file" FORCE)
endfunction()

foreach(row IN LISTS psp_staged_packages)
  string(REPLACE "|" ";" fields "${row}")
  psp_stage_package(${fields})
endforeach()
