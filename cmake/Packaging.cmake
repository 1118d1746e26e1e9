# Installation layout and the Debian package.
#
#   cmake --install BUILD [--prefix /usr/local]   installs the program, its manual and completion
#   cpack -G DEB --config BUILD/CPackConfig.cmake builds plorix_<version>_<arch>.deb
#   cpack -G TGZ --config BUILD/CPackConfig.cmake builds plorix-<version>-Linux.tar.gz
#   (cpack alone builds both)
#
# The settings file lives beside the executable, so no settings are installed: an
# installed copy in a folder the user cannot write runs on its defaults (see plorix(1)).

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS plorix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian ships manual pages compressed; -n keeps the time stamp out so builds repeat.
find_program(PLORIX_GZIP gzip)
set(PLORIX_MANPAGE ${PROJECT_SOURCE_DIR}/docs/plorix.1)
if(PLORIX_GZIP)
  set(PLORIX_MANPAGE_GZ ${PROJECT_BINARY_DIR}/plorix.1.gz)
  add_custom_command(
    OUTPUT ${PLORIX_MANPAGE_GZ}
    COMMAND ${PLORIX_GZIP} -9 -n -c ${PLORIX_MANPAGE} > ${PLORIX_MANPAGE_GZ}
    DEPENDS ${PLORIX_MANPAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(plorix_manpage ALL DEPENDS ${PLORIX_MANPAGE_GZ})
  install(FILES ${PLORIX_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${PLORIX_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/completion/plorix.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME plorix)

# The licence travels with every installation and archive; Debian looks for
# it as the package's copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_NAME "plorix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "plorix project <plorix@example.org>")
set(CPACK_PACKAGE_VENDOR "plorix project")
# The synopsis of a Debian package stays within 80 characters.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "flip, rotate, downscale or turn upright JPEG files, or make BMPs, in batches")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "plorix")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "plorix project <plorix@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The bash completion works only where bash-completion loads it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
# A fixed list, so the package builds without dpkg-shlibdeps; it names what the
# executable links (libjpeg-turbo and its TurboJPEG, the C runtime, and the C++ runtime unless it
# is linked in) at the versions Debian 12 builds need.
if(PLORIX_CXX_RUNTIME_LINKED_IN)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjpeg62-turbo (>= 1:2.0), libturbojpeg0 (>= 1:2.0), libc6 (>= 2.34)")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libjpeg62-turbo (>= 1:2.0), libturbojpeg0 (>= 1:2.0), libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The program writes plorix.ini beside itself whenever it runs with the rights to
# (as root does), a file dpkg does not own; removing the package takes it along.
set(PLORIX_POSTRM ${PROJECT_BINARY_DIR}/debian/postrm)
file(CONFIGURE OUTPUT ${PLORIX_POSTRM} @ONLY CONTENT [[#!/bin/sh
set -e
case "$1" in
  remove|purge) rm -f "@CPACK_PACKAGING_INSTALL_PREFIX@/@CMAKE_INSTALL_BINDIR@/plorix.ini" ;;
esac
exit 0
]])
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PLORIX_POSTRM})
# CPack puts the summary above this text as the package's one-line synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "plorix applies one operation to every JPEG file that a mask names:
to_BMP converts it to BMP; flip_horz and flip_vert mirror it from left to
right or from top to bottom; div_2, div_4, div_8 and div_16 reduce its width
and height by 2, 4, 8 or 16; rot_90, rot_180 and rot_270 rotate it by 90,
180 or 270 degrees counter-clockwise; upright turns it as its EXIF
Orientation says, so that it shows upright without the tag; fit_<N> and
fit_<W>x<H> scale it down to fit a longest side or a box (fit_1920,
fit_1920x1080) with a Lanczos3 filter, never enlarging it. Results are
written beside their sources under names that carry the operation code, so
no file is overwritten unless the settings ask for it.")

include(CPack)

if(PLORIX_BUILD_TESTS)
  enable_testing()
  add_test(NAME packaging
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/package_test.sh
                   ${PROJECT_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
  set_tests_properties(packaging PROPERTIES TIMEOUT 300)
endif()
