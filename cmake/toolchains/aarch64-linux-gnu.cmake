# 64-bit ARM Linux (arm64), for gateways on small ARM boxes: Debian's cross
# compiler, and the arm64 packages' libraries through multiarch
# (/usr/lib/aarch64-linux-gnu, after dpkg --add-architecture arm64). The
# programs and tests run under qemu-aarch64 (qemu-user), with the arm64
# C library that multiarch installs. scripts/deps.sh arm64 installs all
# of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PSP_CROSS_TRIPLET aarch64-linux-gnu)

find_program(PSP_CROSS_CXX ${PSP_CROSS_TRIPLET}-g++)
if(NOT PSP_CROSS_CXX)
  message(FATAL_ERROR "${PSP_CROSS_TRIPLET}-g++ is not installed: run "
    "scripts/deps.sh arm64 first (as root it installs the cross compiler, "
    "the arm64 libraries and qemu-user; otherwise it prints the command)")
endif()
set(CMAKE_C_COMPILER ${PSP_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PSP_CROSS_CXX})

# Multiarch: the arm64 libraries and their package files in the
# architecture's folders, the headers shared in /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE ${PSP_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PSP_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

find_program(PSP_QEMU qemu-aarch64)
if(PSP_QEMU AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PSP_QEMU})
endif()
