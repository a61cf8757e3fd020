# SPDX-License-Identifier: MIT
# The Windows ZIP and installer made by CPack (cd build-windows-x86_64 && cpack): the window
# program vadrek.exe, vadrek-scan.exe and its image walker with libmagic's database beside
# them, the licences of everything linked in, and the manual as text.
#   vadrek-<version>-windows-<arch>.zip, and .exe for the installer (VadrekWindowsInstaller)
#     vadrek.exe, vadrek-scan.exe, vadrek-image-walker.exe, magic.mgc, README.txt,
#     licenses/*.txt, licenses/sleuthkit/
# A folder that adds a program installs it with COMPONENT windows_programs and finds it here.
set(license_dir ${CMAKE_BINARY_DIR}/licenses)
file(MAKE_DIRECTORY ${license_dir})
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${license_dir}/vadrek-MIT.txt COPYONLY)
configure_file(${VADREK_LIBMAGIC_LICENSE} ${license_dir}/libmagic-BSD.txt COPYONLY)
# FLTK, linked into the window program: the LGPL with FLTK's exceptions for static linking.
# The file exists once the toolkit's tarball is unpacked, at build time.
install(FILES ${VADREK_FLTK_LICENSE_FILE} DESTINATION licenses RENAME FLTK-LGPL-with-exceptions.txt
        COMPONENT windows_programs)
# The other licences are those of the Debian packages the build took them from: Boost
# (Boost Software License), nlohmann-json (MIT), and the mingw-w64 runtime and GCC's
# libraries (libstdc++, libgcc, winpthreads), linked in statically.
set(VADREK_PACKAGE_DOCS /usr/share/doc CACHE PATH "Debian's package documentation, for the licences of what is linked in")
set(license_notices
    boost-BSL-1.0.txt libboost1.74-dev
    nlohmann-json-MIT.txt nlohmann-json3-dev
    mingw-w64-runtime.txt mingw-w64-${CMAKE_SYSTEM_PROCESSOR}-dev
    gcc-runtime-libraries.txt gcc-mingw-w64-base)
string(REPLACE "_" "-" license_notices "${license_notices}")
while(license_notices)
  list(POP_FRONT license_notices notice package)
  set(source ${VADREK_PACKAGE_DOCS}/${package}/copyright)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: the ZIP must carry the licence of ${package}")
  endif()
  configure_file(${source} ${license_dir}/${notice} COPYONLY)
endwhile()
configure_file(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/README.txt COPYONLY)

# The Sleuth Kit, libewf (with its libyal libraries) and SQLite, linked into the image walker.
# The files exist once the tarballs are unpacked, at build time.
file(WRITE ${license_dir}/sqlite-public-domain.txt
     "SQLite 3.47.0, linked into vadrek-image-walker.exe as part of The Sleuth Kit, is in the public domain:\n"
     "its authors disclaim copyright to its source code (https://www.sqlite.org/copyright.html).\n")
install(DIRECTORY ${VADREK_SLEUTHKIT_LICENSE_DIR}/ DESTINATION licenses/sleuthkit COMPONENT windows_programs)
install(FILES ${VADREK_LIBEWF_SOURCE_DIR}/COPYING DESTINATION licenses RENAME libewf-COPYING.txt
        COMPONENT windows_programs)
install(FILES ${VADREK_LIBEWF_SOURCE_DIR}/COPYING.LESSER DESTINATION licenses RENAME libewf-COPYING.LESSER.txt
        COMPONENT windows_programs)

install(TARGETS vadrek vadrek-scan vadrek-image-walker RUNTIME DESTINATION . COMPONENT windows_programs)
install(FILES ${VADREK_MAGIC_DATABASE} DESTINATION . COMPONENT windows_programs)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION . COMPONENT windows_programs)
install(DIRECTORY ${license_dir}/ DESTINATION licenses COMPONENT windows_programs)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vadrek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vadrek developers")
set(CPACK_PACKAGE_FILE_NAME vadrek-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
include(VadrekWindowsInstaller)
include(CPack)
