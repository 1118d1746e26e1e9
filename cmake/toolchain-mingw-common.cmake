# What both Windows toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR
# and PLORIX_MINGW_TRIPLE first, then includes this.
#
# The *-posix compilers: the default names use the win32 thread model, which
# gives GCC 12 no std::thread. Libraries built for the target (libjpeg-turbo,
# GoogleTest) are found under the prefixes given in CMAKE_FIND_ROOT_PATH on
# the command line, besides the compiler's own root.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PLORIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLORIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PLORIX_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PLORIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static (libstdc++, libgcc, winpthread, libjpeg): the program
# needs only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine: 64-bit Wine for x86-64, 32-bit Wine (a
# 32-bit prefix, as on a 32-bit Windows) for i686, each through its own
# loader (tests/windows/wine.sh, which exits 77, "skipped", where the
# machine cannot run it). PLORIX_WINE_PREFIX keeps Wine's state in the
# build folder.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(PLORIX_WINE_ARCH win32)
else()
  set(PLORIX_WINE_ARCH win64)
endif()
if(PLORIX_WINE_PREFIX)
  get_filename_component(PLORIX_WINE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine.sh ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${PLORIX_WINE_PREFIX} ${PLORIX_WINE_RUNNER} ${PLORIX_WINE_ARCH})
endif()
