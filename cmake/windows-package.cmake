# The Windows build's package: a ZIP (cpack -G ZIP in the build directory)
# holding palvorn.exe, the licence as LICENSE.txt with CR LF line ends, the
# README and the manual page as HTML, rendered with mandoc, for a system
# that has no man.
install(TARGETS palvorn RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md DESTINATION .)

file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
string(REPLACE "\r\n" "\n" license "${license}")
string(REPLACE "\n" "\r\n" license "${license}")
file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.txt "${license}")
install(FILES ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)

find_program(PALVORN_MANDOC mandoc)
if(PALVORN_MANDOC)
  set(manual_html ${CMAKE_BINARY_DIR}/palvorn.html)
  add_custom_command(OUTPUT ${manual_html}
    COMMAND ${PALVORN_MANDOC} -T html ${CMAKE_CURRENT_SOURCE_DIR}/palvorn.1 > ${manual_html}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/palvorn.1
    COMMENT "Rendering the manual page as HTML")
  add_custom_target(palvorn_manual_html ALL DEPENDS ${manual_html})
  install(FILES ${manual_html} DESTINATION .)
endif()

set(CPACK_PACKAGE_NAME palvorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The palvorn developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "master file list compiler for bulletin-board file areas")
set(CPACK_GENERATOR ZIP)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_PACKAGE_FILE_NAME palvorn-${PROJECT_VERSION}-win64)
else()
  set(CPACK_PACKAGE_FILE_NAME palvorn-${PROJECT_VERSION}-win32)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
