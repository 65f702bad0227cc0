# The Windows build's package: a ZIP (cpack -G ZIP in the build directory)
# holding palvorn.exe, a sysop's kit (README.txt, the nightly task
# palvorn-task.xml, the monthly fresh log palvorn-log-task.xml and the
# example host under example\), the licence as LICENSE.txt, and the manual
# for Windows as HTML, rendered with mandoc, for a system that has no man.
# The texts have CR LF line ends, as Notepad and type want them.
install(TARGETS palvorn RUNTIME DESTINATION .)

# A text file for Windows: source's lines, ended with CR LF.
function(windows_text source destination)
  file(READ ${source} text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
  install(FILES ${destination} DESTINATION .)
endfunction()
set(kit ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows)
windows_text(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
windows_text(${kit}/README.txt ${CMAKE_BINARY_DIR}/README.txt)
windows_text(${kit}/palvorn-task.xml ${CMAKE_BINARY_DIR}/palvorn-task.xml)
windows_text(${kit}/palvorn-log-task.xml ${CMAKE_BINARY_DIR}/palvorn-log-task.xml)
# The example host's files are the host's own bytes, CR LF already; its
# farea.txt is the Linux tools' source of FAREA.DAT.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/examples/host/ DESTINATION example
        PATTERN MASTER.LST EXCLUDE PATTERN farea.txt EXCLUDE)

# The manual for Windows (cmake/windows-manual.cmake): what a Windows sysop
# needs first, without the Linux build's own sections.
find_program(PALVORN_MANDOC mandoc)
if(PALVORN_MANDOC)
  set(manual_html ${CMAKE_BINARY_DIR}/palvorn.html)
  set(manual_first ${kit}/manual-first.man)
  set(manual_script ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows-manual.cmake)
  add_custom_command(OUTPUT ${manual_html}
    COMMAND ${CMAKE_COMMAND} -DMANUAL=${CMAKE_CURRENT_SOURCE_DIR}/palvorn.1 -DFIRST=${manual_first}
            -DMANDOC=${PALVORN_MANDOC} -DROFF=${CMAKE_BINARY_DIR}/palvorn-windows.1
            -DOUTPUT=${manual_html} -P ${manual_script}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/palvorn.1 ${manual_first} ${manual_script}
    COMMENT "Rendering the manual for Windows as HTML")
  add_custom_target(palvorn_manual_html ALL DEPENDS ${manual_html})
  install(FILES ${manual_html} DESTINATION .)
else()
  message(WARNING "No mandoc (Debian: mandoc): the zip will have no palvorn.html")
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
# No folder of the zip's own: Explorer's Extract All makes the folder it is
# given, so the kit lands in C:\palvorn as README.txt says, not a level
# below it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
