# Installing the program and packaging it as a Debian package with CPack:
#   cmake --install build        (or: cd build && cpack  ->  vadrek_<version>_<arch>.deb)
# The package's dependencies come from dpkg-shlibdeps (package dpkg-dev), which maps each
# shared library the program links against to the Debian package that ships it.
include(GNUInstallDirs)

install(TARGETS vadrek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(VADREK_PACKAGE_MAINTAINER "Vadrek developers <vadrek@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# Folders made by the install are 755 rather than group-writable under a umask of 002.
# A stricter umask still removes bits from them, so the package's folders are set again
# once staged.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/VadrekPackageFolders.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vadrek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vadrek developers")
set(CPACK_PACKAGE_CONTACT "${VADREK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "finds files that are probably encrypted containers")
set(CPACK_PACKAGE_DESCRIPTION
    "Vadrek walks a folder tree and lists every file whose content cannot be told from\n"
    "random data, that carries none of the common file-type signatures and whose size is\n"
    "a whole number of 512-byte sectors. The list can be saved as an HTML report.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
