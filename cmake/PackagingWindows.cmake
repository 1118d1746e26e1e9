# The Windows build's package: cpack -G ZIP --config BUILD/CPackConfig.cmake gives
# plorix-<version>-win64.zip (win32 for the i686 build) holding plorix.exe, the
# README, the licence when there is one and the manual as plain text. The
# program keeps plorix.ini beside itself, so the folder it is unpacked into
# must be writable for the settings to be saved.

install(TARGETS plorix RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
endif()

# The manual page as text, rendered here: Windows has no man.
find_program(PLORIX_MAN man)
if(PLORIX_MAN)
  set(PLORIX_MANUAL_TEXT ${CMAKE_BINARY_DIR}/plorix-manual.txt)
  add_custom_command(
    OUTPUT ${PLORIX_MANUAL_TEXT}
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=80 ${PLORIX_MAN} -l
            ${PROJECT_SOURCE_DIR}/docs/plorix.1 > ${PLORIX_MANUAL_TEXT}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/plorix.1
    COMMENT "Rendering the manual as text"
    VERBATIM)
  add_custom_target(plorix_manual_text ALL DEPENDS ${PLORIX_MANUAL_TEXT})
  install(FILES ${PLORIX_MANUAL_TEXT} DESTINATION .)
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
include(CPack)
