# Cross-building for Windows (x86_64) with mingw-w64 on Debian.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PLORIX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

# Test programs run under Wine (64-bit Wine runs here; 32-bit Wine cannot).
# PLORIX_WINE_PREFIX keeps Wine's state in the build folder.
if(PLORIX_WINE_PREFIX)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEPREFIX=${PLORIX_WINE_PREFIX} WINEDLLOVERRIDES=mscoree,mshtml= wine)
endif()
