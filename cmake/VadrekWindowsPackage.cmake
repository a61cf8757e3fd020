# SPDX-License-Identifier: MIT
# The Windows ZIP and installer made by CPack (cd build-windows-x86_64 && cpack): the window
# program vadrek.exe, vadrek-scan.exe with libmagic's database beside it, the licences of
# everything linked in, and the manual as text.
#   vadrek-<version>-windows-<arch>.zip, and .exe for the installer (VadrekWindowsInstaller)
#     vadrek.exe, vadrek-scan.exe, magic.mgc, README.txt, licenses/*.txt
# A folder that adds a program installs it with COMPONENT windows_programs and finds it here.
set(license_dir ${CMAKE_BINARY_DIR}/licenses)
file(MAKE_DIRECTORY ${license_dir})
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${license_dir}/vadrek-MIT.txt COPYONLY)
configure_file(${VADREK_LIBMAGIC_LICENSE} ${license_dir}/libmagic-BSD.txt COPYONLY)
# FLTK, linked into the window program: the LGPL with FLTK's exceptions for static linking.
# The file exists once the toolkit's tarball is unpacked, at build time.
install(FILES ${VADREK_FLTK_LICENSE_FILE} DESTINATION licenses RENAME FLTK-LGPL-with-exceptions.txt
        COMPONENT windows_programs)
foreach(notice boost nlohmann-json mingw-w64-runtime)
  set(source ${PROJECT_SOURCE_DIR}/cmake/licenses/${notice}.txt)
  if(EXISTS ${source})
    configure_file(${source} ${license_dir}/${notice}.txt COPYONLY)
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/README.txt COPYONLY)

install(TARGETS vadrek vadrek-scan RUNTIME DESTINATION . COMPONENT windows_programs)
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
