# SPDX-License-Identifier: MIT
# The toolkit for the Windows window program: FLTK 1.3.8 built from its source tarball with
# the same cross compiler as the program, as a static library, so that vadrek.exe is a
# single file. Gives the target vadrek_fltk, as the system's FLTK does on Linux.
#
# VADREK_FLTK_SOURCE names the tarball (a local path or an address; the publisher's download
# by default) and VADREK_FLTK_SOURCE_SHA256 its hash, checked when given. The tarball is
# unpacked and built inside the build folder, never copied into the source tree.
include(ExternalProject)

set(VADREK_FLTK_SOURCE "https://www.fltk.org/pub/fltk/1.3.8/fltk-1.3.8-source.tar.gz"
    CACHE STRING "FLTK 1.3.8 source tarball for the Windows build: a path or an address")
set(VADREK_FLTK_SOURCE_SHA256 "" CACHE STRING "SHA-256 of VADREK_FLTK_SOURCE (empty: not checked)")

set(fltk_hash_check "")
if(NOT VADREK_FLTK_SOURCE_SHA256 STREQUAL "")
  set(fltk_hash_check URL_HASH SHA256=${VADREK_FLTK_SOURCE_SHA256})
endif()

# Under make the library's build shares the outer build's job slots; a separate
# `cmake --build` would get none and run one job at a time.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(fltk_build_command $(MAKE) fltk)
else()
  set(fltk_build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target fltk)
endif()

set(fltk_prefix ${PROJECT_BINARY_DIR}/fltk)
set(fltk_source_dir ${fltk_prefix}/source)
set(fltk_build_dir ${fltk_prefix}/build)
set(fltk_library ${fltk_build_dir}/lib/libfltk.a)

# Only the core library is built: no fluid, tests, image libraries, OpenGL or documentation.
# Threads are left out as the window program has one thread and FLTK's lock is not used.
ExternalProject_Add(vadrek_fltk_build
  URL ${VADREK_FLTK_SOURCE}
  ${fltk_hash_check}
  DOWNLOAD_EXTRACT_TIMESTAMP ON
  PREFIX ${fltk_prefix}
  SOURCE_DIR ${fltk_source_dir}
  BINARY_DIR ${fltk_build_dir}
  PATCH_COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/VadrekFltkChooserNames.cmake
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    -DOPTION_BUILD_SHARED_LIBS=OFF
    -DFLTK_BUILD_TEST=OFF
    -DFLTK_BUILD_EXAMPLES=OFF
    -DOPTION_BUILD_HTML_DOCUMENTATION=OFF
    -DOPTION_BUILD_PDF_DOCUMENTATION=OFF
    -DOPTION_USE_GL=OFF
    -DOPTION_USE_THREADS=OFF
    -DOPTION_USE_SYSTEM_ZLIB=OFF
    -DOPTION_USE_SYSTEM_LIBJPEG=OFF
    -DOPTION_USE_SYSTEM_LIBPNG=OFF
  BUILD_COMMAND ${fltk_build_command}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${fltk_library})

# The headers come from the unpacked source, except FL/abi-version.h, which FLTK's own
# configuration writes into its build folder.
add_library(vadrek_fltk INTERFACE)
add_dependencies(vadrek_fltk vadrek_fltk_build)
target_include_directories(vadrek_fltk SYSTEM INTERFACE ${fltk_source_dir} ${fltk_build_dir})
target_link_libraries(vadrek_fltk INTERFACE ${fltk_library} comctl32 ws2_32 ole32 uuid gdi32 comdlg32
                                            user32 shell32)

# The licence that comes with the toolkit: the LGPL with FLTK's exceptions for static linking.
set(VADREK_FLTK_LICENSE_FILE ${fltk_source_dir}/COPYING)
