# Owns the Debian package (cpack -G DEB in a release build): its control
# fields and what it holds beyond the plain install, namely the manual page
# compressed, the copyright in Debian's machine-readable form
# (dist/debian/copyright), the Debian changelog (dist/debian/changelog.in)
# and lintian's overrides (dist/debian/lintian-overrides).
# Included at the end of CMakeLists.txt, after its install() lines.

set(FERROLAN_MAINTAINER
  "Seed 689c00b3 maintainers <maintainers@users.noreply.c-seed-689c00b3.example>"
  CACHE STRING "The Debian package's maintainer, as Name <address>")

set(CPACK_PACKAGE_NAME ferrolan)
set(CPACK_PACKAGE_VERSION 3.00)
# The program's own version with a Debian revision: the package is built
# from the program's release, not as a Debian-native one.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(FERROLAN_DEB_VERSION ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT "${FERROLAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FERROLAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds the Standard MIDI Files inside any data file")
set(CPACK_PACKAGE_DESCRIPTION
  "Ferrolan searches a data file (a game's archive, a sound bank, a memory
dump, a disk image) for embedded Standard MIDI Files and copies each one,
byte for byte, to a numbered file of its own, while a full-screen text
panel shows the progress.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees the libraries the program is linked with; libarchive,
# which --unpack loads at run time (archive/archive_library.cpp), is
# declared here, at the version of its ABI whose functions it takes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libarchive13 (>= 3.2.0)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)

# The package takes every component but the uncompressed manual page, and
# one component more that a plain install leaves out: the Debian files.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)

# Compressed without a name or a time in the header, so that the same page
# gives the same bytes.
set(FERROLAN_DEB_DIR ${CMAKE_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/dist/debian/changelog.in ${FERROLAN_DEB_DIR}/changelog @ONLY)
set(FERROLAN_DEB_GZIPPED
  "${PROJECT_SOURCE_DIR}/dist/ferrolan.1|${FERROLAN_DEB_DIR}/ferrolan.1.gz"
  "${FERROLAN_DEB_DIR}/changelog|${FERROLAN_DEB_DIR}/changelog.Debian.gz")
set(FERROLAN_DEB_FILES)
foreach(pair ${FERROLAN_DEB_GZIPPED})
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 plain)
  list(GET pair 1 gzipped)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${plain} ${gzipped}
    DEPENDS ${plain} VERBATIM)
  list(APPEND FERROLAN_DEB_FILES ${gzipped})
endforeach()
add_custom_target(debian_files ALL DEPENDS ${FERROLAN_DEB_FILES})

install(FILES ${FERROLAN_DEB_DIR}/ferrolan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/copyright ${FERROLAN_DEB_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/dist/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ferrolan
  COMPONENT debian EXCLUDE_FROM_ALL)

include(CPack)
