# Cross-building for Windows (i686) with mingw-w64 on Debian.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PLORIX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
