# Installation and packaging: the program to bin, its manual page to
# share/man/man1, and CPack settings for a Debian package
# (cpack -G DEB in the build directory).
include(GNUInstallDirs)

install(TARGETS palvorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/palvorn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME palvorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The palvorn developers")
set(CPACK_PACKAGE_CONTACT "palvorn developers <palvorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "master file list compiler for bulletin-board file areas")
set(CPACK_PACKAGE_DESCRIPTION
    "palvorn compiles one master file list for a bulletin-board host: area by\n\
area, every file the host offers in the file areas chosen in PALVORN.CFG,\n\
with per-area and overall counts and byte totals. It reads the host's\n\
FAREA.DAT and file lists through read-only opens and region locks, so it\n\
can run while the host is running.")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME palvorn)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# dpkg-shlibdeps (package dpkg-dev) works out the library versions the
# binary needs, and CPack finds the binaries with file(1); without either,
# the package depends on the libraries palvorn links, unversioned.
find_program(PALVORN_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(PALVORN_FILE_COMMAND file)
if(PALVORN_DPKG_SHLIBDEPS AND PALVORN_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/__pycache__/" "/examples/host/MASTER\\.LST$")

include(CPack)
