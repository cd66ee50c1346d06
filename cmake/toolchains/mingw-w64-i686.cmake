# 32-bit Windows (x86) with mingw-w64: pelco_spectra_p.dll for 32-bit hosts.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PSP_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
