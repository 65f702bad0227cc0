# Installation and packaging: the program to bin, its manual page
# (gzipped) to share/man/man1, the copyright file and the changelog to
# share/doc/palvorn, lintian's overrides, and CPack settings for a Debian
# package (cpack -G DEB in the build directory). The files under
# packaging/deb are the package's own.
include(GNUInstallDirs)
find_program(PALVORN_GZIP gzip REQUIRED)
set(deb_source ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb)

# gzip -n leaves out the name and time of the file, so the same page and
# changelog make the same package.
set(manual_gz ${CMAKE_BINARY_DIR}/palvorn.1.gz)
set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${manual_gz}
  COMMAND ${PALVORN_GZIP} -n -9 -c ${CMAKE_CURRENT_SOURCE_DIR}/palvorn.1 > ${manual_gz}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/palvorn.1
  COMMENT "Compressing the manual page")
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${PALVORN_GZIP} -n -9 -c ${deb_source}/changelog > ${changelog_gz}
  DEPENDS ${deb_source}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(palvorn_compressed_docs ALL DEPENDS ${manual_gz} ${changelog_gz})

# The package's version is the project's: its changelog must begin with it.
file(STRINGS ${deb_source}/changelog changelog_head LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deb_source}/changelog)
if(NOT changelog_head MATCHES "^palvorn \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog begins with \"${changelog_head}\", "
    "not with version ${PROJECT_VERSION}: add an entry for it")
endif()

# The copyright file in Debian's machine-readable format, its licence text
# taken from LICENSE (from "Permission" on, one space in, "." for a blank
# line).
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
string(FIND "${license}" "Permission is hereby granted" grant)
string(SUBSTRING "${license}" ${grant} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " PALVORN_LICENSE_TEXT " ${license}")
configure_file(${deb_source}/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)

install(TARGETS palvorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${deb_source}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME palvorn)

# The template units for several hosts, in the prefix's systemd unit
# directory (/usr/lib/systemd/system in the package; /usr/local/lib/systemd/
# system, which systemd reads too, for the default prefix). The service
# names the program where this installation puts it: the prefix is known
# only when installing (cpack installs under its own).
set(units_source ${CMAKE_CURRENT_SOURCE_DIR}/packaging/systemd)
install(CODE "
  set(PALVORN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${units_source}/palvorn@.service.in\" \"${CMAKE_BINARY_DIR}/palvorn@.service\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/palvorn@.service ${units_source}/palvorn@.timer
  DESTINATION lib/systemd/system)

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
