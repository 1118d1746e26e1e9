# The Windows build's package: cpack -G ZIP in the build folder gives
# plorix-<version>-win64.zip (win32 for the i686 build) holding, at its top
# level, plorix.exe, README.txt (docs/windows.md, the text for Windows users, with CR LF line
# ends) and LICENSE.txt. The program keeps plorix.ini beside itself, so the
# folder it is unpacked into must be writable for the settings to be saved.

install(TARGETS plorix RUNTIME DESTINATION .)

set(PLORIX_WINDOWS_README ${CMAKE_BINARY_DIR}/README.txt)
file(READ ${PROJECT_SOURCE_DIR}/docs/windows.md PLORIX_WINDOWS_TEXT)
string(REPLACE "\r\n" "\n" PLORIX_WINDOWS_TEXT "${PLORIX_WINDOWS_TEXT}")
string(REPLACE "\n" "\r\n" PLORIX_WINDOWS_TEXT "${PLORIX_WINDOWS_TEXT}")
file(WRITE ${PLORIX_WINDOWS_README} "${PLORIX_WINDOWS_TEXT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/windows.md)
install(FILES ${PLORIX_WINDOWS_README} DESTINATION .)

if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE PLORIX_LICENSE_TEXT)
  string(REPLACE "\r\n" "\n" PLORIX_LICENSE_TEXT "${PLORIX_LICENSE_TEXT}")
  string(REPLACE "\n" "\r\n" PLORIX_LICENSE_TEXT "${PLORIX_LICENSE_TEXT}")
  file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt "${PLORIX_LICENSE_TEXT}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(PLORIX_WINDOWS_ARCH win64)
else()
  set(PLORIX_WINDOWS_ARCH win32)
endif()
set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_NAME "plorix")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "plorix project")
set(CPACK_PACKAGE_FILE_NAME "plorix-${PROJECT_VERSION}-${PLORIX_WINDOWS_ARCH}")
set(CPACK_STRIP_FILES ON)
# The files stand at the top of the ZIP: unpacked into C:\Tools\plorix, the
# program is C:\Tools\plorix\plorix.exe, as README.txt shows.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
