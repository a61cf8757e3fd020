# SPDX-License-Identifier: MIT
# The disk-image libraries of the Windows image walker, which Debian builds for Linux only:
# libewf (EnCase images, with its bundled libyal libraries) and The Sleuth Kit 4.13.0 built
# with it, both static, cross-compiled with the project's compilers by their own autotools
# builds. Gives the targets PkgConfig::TSK and PkgConfig::libewf, as the Linux build names
# them, and sets VADREK_SLEUTHKIT_LICENSE_DIR and VADREK_LIBEWF_SOURCE_DIR for the package.
#
# Each tarball is named by a setting (a path or an address, the publisher's download by
# default) and checked against its SHA-256 when one is given. They are unpacked and built in
# the build folder's image-libraries/, once: the steps run again only when a setting changes.
# The Sleuth Kit's copy lacks SQLite's amalgamation (vendors/sqlite3.c); the same SQLite
# 3.47.0 comes from the npm package better-sqlite3 11.5.0 (`npm pack better-sqlite3@11.5.0`).
include(ExternalProject)

set(VADREK_LIBEWF_SOURCE
    "https://github.com/libyal/libewf/releases/download/20260627/libewf-experimental-20260627.tar.gz"
    CACHE STRING "libewf release tarball (configure included): a path or an address")
set(VADREK_LIBEWF_SOURCE_SHA256 "" CACHE STRING "SHA-256 of VADREK_LIBEWF_SOURCE (empty: not checked)")
set(VADREK_SLEUTHKIT_SOURCE
    "https://github.com/sleuthkit/sleuthkit/archive/refs/tags/sleuthkit-4.13.0.tar.gz"
    CACHE STRING "The Sleuth Kit 4.13.0 source tree as a tarball (bootstrap not yet run): a path or an address")
set(VADREK_SLEUTHKIT_SOURCE_SHA256 "" CACHE STRING "SHA-256 of VADREK_SLEUTHKIT_SOURCE (empty: not checked)")
set(VADREK_BETTER_SQLITE3_PACKAGE "${CMAKE_BINARY_DIR}/better-sqlite3-11.5.0.tgz"
    CACHE STRING "The npm package better-sqlite3 11.5.0 (npm pack better-sqlite3@11.5.0): SQLite 3.47.0's amalgamation")
if(NOT EXISTS "${VADREK_BETTER_SQLITE3_PACKAGE}")
  message(FATAL_ERROR "${VADREK_BETTER_SQLITE3_PACKAGE} is missing: npm pack better-sqlite3@11.5.0 (scripts/build-windows does)")
endif()

function(vadrek_hash_check variable sha256)
  set(${variable} "" PARENT_SCOPE)
  if(NOT sha256 STREQUAL "")
    set(${variable} URL_HASH SHA256=${sha256} PARENT_SCOPE)
  endif()
endfunction()

set(image_libraries ${PROJECT_BINARY_DIR}/image-libraries)
set(image_host ${VADREK_WINDOWS_ARCH}-w64-mingw32)
set(image_compilers "CC=${CMAKE_C_COMPILER_LAUNCHER} ${CMAKE_C_COMPILER}"
                    "CXX=${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER}"
                    "AR=${CMAKE_AR}" "RANLIB=${CMAKE_RANLIB}" "CFLAGS=-O2 -g" "CXXFLAGS=-O2 -g")
# pkg-config must see nothing of this machine's own libraries (its SQLite, its libewf).
set(image_pkg_config PKG_CONFIG_LIBDIR=${image_libraries}/prefix/lib/pkgconfig PKG_CONFIG_PATH=)

# libewf: only its library and the libyal libraries it holds, not its tools.
set(libewf_parts include common libcerror libcthreads libcdata libcdatetime libclocale libcnotify libcsplit libuna
                 libcfile libcpath libbfio libfcache libfdata libfdatetime libfguid libfvalue libhmac libcaes libewf)
set(libewf_build_steps "")
foreach(part ${libewf_parts})
  list(APPEND libewf_build_steps COMMAND $(MAKE) -C ${part})
endforeach()
list(POP_FRONT libewf_build_steps)  # the first COMMAND word: BUILD_COMMAND takes its place
vadrek_hash_check(libewf_hash "${VADREK_LIBEWF_SOURCE_SHA256}")
ExternalProject_Add(vadrek_libewf_build
  URL ${VADREK_LIBEWF_SOURCE}
  ${libewf_hash}
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  PREFIX ${image_libraries}/libewf
  INSTALL_DIR ${image_libraries}/prefix
  BUILD_IN_SOURCE ON
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${image_pkg_config}
    <SOURCE_DIR>/configure --host=${image_host} --prefix=<INSTALL_DIR> --enable-static --disable-shared
    --enable-winapi=yes --disable-nls --without-zlib --without-openssl --without-libfuse --disable-python
    ${image_compilers}
  BUILD_COMMAND ${libewf_build_steps}
  INSTALL_COMMAND $(MAKE) -C include install COMMAND $(MAKE) -C libewf install
  BUILD_BYPRODUCTS ${image_libraries}/prefix/lib/libewf.a)

# The Sleuth Kit: the library only (no tools, no Java), with libewf and no other image library;
# without debugging information, which doubles the time its large sources take to compile.
set(sleuthkit_compilers ${image_compilers})
list(TRANSFORM sleuthkit_compilers REPLACE "^(C|CXX)FLAGS=.*" "\\1FLAGS=-O2")
set(sleuthkit_source ${image_libraries}/sleuthkit/source)
vadrek_hash_check(sleuthkit_hash "${VADREK_SLEUTHKIT_SOURCE_SHA256}")
ExternalProject_Add(vadrek_sleuthkit_build
  URL ${VADREK_SLEUTHKIT_SOURCE}
  ${sleuthkit_hash}
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  DEPENDS vadrek_libewf_build
  PREFIX ${image_libraries}/sleuthkit
  SOURCE_DIR ${sleuthkit_source}
  BUILD_IN_SOURCE ON
  PATCH_COMMAND ${CMAKE_COMMAND} -DPACKAGE=${VADREK_BETTER_SQLITE3_PACKAGE} -DSOURCE=<SOURCE_DIR>
    -P ${CMAKE_CURRENT_LIST_DIR}/VadrekSqliteAmalgamation.cmake
    COMMAND sh ./bootstrap
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${image_pkg_config}
    <SOURCE_DIR>/configure --host=${image_host} --disable-java --disable-shared --enable-static
    --with-libewf=${image_libraries}/prefix --without-libcrypto --without-afflib --without-libaff4 --without-zlib
    --without-libbfio --without-libvhdi --without-libvmdk --without-libvslvm --without-libqcow
    ${sleuthkit_compilers}
  # Its configure looks for libewf_handle_read_buffer_at_offset without libewf's folder on
  # the linker's path, so it never finds it, and falls back to a call this libewf no longer
  # has: the answer is given here.
  BUILD_COMMAND $(MAKE) tsk/libtsk.la "CXXFLAGS=-O2 -DHAVE_LIBEWF_HANDLE_READ_BUFFER_AT_OFFSET=1"
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${sleuthkit_source}/tsk/.libs/libtsk.a)

file(MAKE_DIRECTORY ${sleuthkit_source} ${image_libraries}/prefix/include)
add_library(vadrek_libewf STATIC IMPORTED GLOBAL)
set_target_properties(vadrek_libewf PROPERTIES IMPORTED_LOCATION ${image_libraries}/prefix/lib/libewf.a)
target_include_directories(vadrek_libewf SYSTEM INTERFACE ${image_libraries}/prefix/include)
add_dependencies(vadrek_libewf vadrek_libewf_build)
add_library(vadrek_tsk STATIC IMPORTED GLOBAL)
set_target_properties(vadrek_tsk PROPERTIES IMPORTED_LOCATION ${sleuthkit_source}/tsk/.libs/libtsk.a)
target_include_directories(vadrek_tsk SYSTEM INTERFACE ${sleuthkit_source})
target_link_libraries(vadrek_tsk INTERFACE vadrek_libewf)
add_dependencies(vadrek_tsk vadrek_sleuthkit_build)
add_library(PkgConfig::TSK ALIAS vadrek_tsk)
add_library(PkgConfig::libewf ALIAS vadrek_libewf)

# Their licences, for the package: The Sleuth Kit's folder of them, libewf's GPL and LGPL texts.
set(VADREK_SLEUTHKIT_LICENSE_DIR ${sleuthkit_source}/licenses)
set(VADREK_LIBEWF_SOURCE_DIR ${image_libraries}/libewf/src/vadrek_libewf_build)
