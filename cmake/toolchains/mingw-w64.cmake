# Shared part of the mingw-w64 toolchain files: the including file sets
# PSP_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR. The posix thread model is
# used so that std::thread and std::mutex work.
set(CMAKE_SYSTEM_NAME Windows)

# Without the cross compilers CMake would only say that it cannot find a
# compiler: say what installs them.
find_program(PSP_MINGW_CXX ${PSP_MINGW_TRIPLET}-g++-posix)
if(NOT PSP_MINGW_CXX)
  message(FATAL_ERROR "${PSP_MINGW_TRIPLET}-g++-posix is not installed: "
    "run scripts/deps.sh windows first (as root it installs mingw-w64 and "
    "Wine; otherwise it prints the apt-get command that does)")
endif()
set(CMAKE_C_COMPILER ${PSP_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PSP_MINGW_CXX})
set(CMAKE_RC_COMPILER ${PSP_MINGW_TRIPLET}-windres)

# The compiler's runtime DLLs are on no Windows machine's path (nor Wine's):
# programs link them statically. The DLL does so itself (descr/).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${PSP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross-built programs (the tests) run under Wine when it is installed, in
# a Wine prefix of the build tree. -DPSP_WINE=OFF builds them without it.
find_program(PSP_WINE NAMES wine)
set(PSP_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
if(PSP_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${PSP_WINE} ${PSP_WINE_PREFIX})
endif()
