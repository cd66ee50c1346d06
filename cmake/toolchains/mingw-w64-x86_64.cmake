# 64-bit Windows (x64) with mingw-w64: pelco_spectra_p.dll for 64-bit hosts.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PSP_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
