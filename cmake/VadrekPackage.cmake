# SPDX-License-Identifier: MIT
# Installing the programs and packaging them as two Debian packages with CPack, one per
# install component:
#   cmake --install build        (or: cd build && cpack  ->  vadrek_<version>_<arch>.deb
#                                                            vadrek-scan_<version>_<arch>.deb)
# "window" is the package vadrek (the window program, its desktop entry, icons, AppStream
# metadata and manual page); "scanner" is the package vadrek-scan (the command-line program,
# its manual page and bash completion), which needs no desktop. Each package's dependencies
# come from dpkg-shlibdeps (package dpkg-dev), which maps each shared library its program
# links against to the Debian package that ships it.
include(GNUInstallDirs)

install(TARGETS vadrek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT window)

set(VADREK_PACKAGE_MAINTAINER "Vadrek developers <vadrek@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The Debian copyright file, in the machine-readable form, with the licence's terms taken
# from LICENSE: everything after its copyright line, each line indented by one blank and
# each empty line written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" license_terms "${license_text}")
string(STRIP "${license_terms}" license_terms)
string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REPLACE "\n" "\n " license_terms " ${license_terms}")
set(VADREK_LICENSE_TERMS "${license_terms}")
configure_file(${PROJECT_SOURCE_DIR}/data/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
# Each package carries its own copy, in /usr/share/doc/PACKAGE.
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vadrek COMPONENT window)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vadrek-scan COMPONENT scanner)

# The changelog a Debian package carries, compressed as Debian wants it: best compression,
# no name or time stamp.
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
                   COMMAND gzip -9n -c changelog > changelog.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/changelog
                   WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
add_custom_target(vadrek_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vadrek COMPONENT window)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vadrek-scan
        COMPONENT scanner)

# Folders made by the install are 755 rather than group-writable under a umask of 002.
# A stricter umask still removes bits from them, so the package's folders are set again
# once staged.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/VadrekPackageFolders.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL window scanner)
set(CPACK_PACKAGE_NAME vadrek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vadrek developers")
set(CPACK_PACKAGE_CONTACT "${VADREK_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

# Each package's description starts with its own summary line. CPack would put a shared
# CPACK_PACKAGE_DESCRIPTION_SUMMARY in front of both, so none is set.
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME vadrek)
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
    "finds files that are probably encrypted containers\n"
    "Vadrek walks a folder tree and lists every file whose content cannot be told\n"
    "from random data, that carries none of the common file-type signatures and\n"
    "whose size is a whole number of 512-byte sectors. The list can be saved as an\n"
    "HTML report.")
string(JOIN "" CPACK_COMPONENT_WINDOW_DESCRIPTION ${CPACK_COMPONENT_WINDOW_DESCRIPTION})
set(CPACK_DEBIAN_SCANNER_PACKAGE_NAME vadrek-scan)
set(CPACK_COMPONENT_SCANNER_DESCRIPTION
    "finds files that are probably encrypted containers, from the command line\n"
    "vadrek-scan runs the same scan as the window program vadrek without a display,\n"
    "for servers, scripts and pipelines: it prints each file whose content cannot be\n"
    "told from random data, that carries none of the common file-type signatures and\n"
    "whose size is a whole number of 512-byte sectors, as lines, JSON Lines or CSV,\n"
    "and can write the same HTML report as the window program. It also scans disk\n"
    "images (raw, split raw, E01, VMDK, VHD) without mounting them.")
string(JOIN "" CPACK_COMPONENT_SCANNER_DESCRIPTION ${CPACK_COMPONENT_SCANNER_DESCRIPTION})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# vadrek-scan loads libmagic only when a scan names file kinds, and libcrypto only when it
# hashes hits, so the library scan of its links sees neither.
set(CPACK_DEBIAN_SCANNER_PACKAGE_DEPENDS "libmagic1, libssl3")

include(CPack)
