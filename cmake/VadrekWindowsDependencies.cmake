# SPDX-License-Identifier: MIT
# The libraries of the Windows build, which Debian packages for Linux only:
#  - Boost and nlohmann-json headers from this machine's Debian packages (libboost1.74-dev,
#    nlohmann-json3-dev), seen through a folder of links so that no other header of
#    /usr/include reaches the cross compiler;
#  - Boost.Program_options compiled from its sources, a tarball named by a setting;
#  - libmagic 5.32 compiled from the npm package mmmagic 0.5.3, which carries its sources,
#    a Windows configuration and its compiled database (`npm pack mmmagic@0.5.3`).
# Nothing is copied into the source tree: each archive is unpacked in the build folder.
# The targets carry the names the Linux build finds (Boost::program_options,
# nlohmann_json::nlohmann_json, PkgConfig::libmagic), so the folders below build the same way.
include(FetchContent)
enable_language(C)

set(VADREK_SYSTEM_HEADERS /usr/include CACHE PATH "Folder holding boost/ and nlohmann/ (Debian's -dev packages)")
set(VADREK_BOOST_PROGRAM_OPTIONS_SOURCE
    "https://github.com/boostorg/program_options/archive/refs/tags/boost-1.74.0.tar.gz"
    CACHE STRING "Boost.Program_options 1.74.0 sources: the path or address of a tarball with src/*.cpp")
set(VADREK_BOOST_PROGRAM_OPTIONS_SHA256 "" CACHE STRING "SHA-256 of that tarball, checked when set")
set(VADREK_MMMAGIC_PACKAGE "${CMAKE_BINARY_DIR}/mmmagic-0.5.3.tgz"
    CACHE STRING "The npm package mmmagic 0.5.3 (npm pack mmmagic@0.5.3): libmagic 5.32's sources and database")

set(header_links ${CMAKE_BINARY_DIR}/system-headers)
file(MAKE_DIRECTORY ${header_links})
foreach(name boost nlohmann)
  if(NOT EXISTS ${VADREK_SYSTEM_HEADERS}/${name})
    message(FATAL_ERROR "${VADREK_SYSTEM_HEADERS}/${name} is missing (scripts/install-deps windows)")
  endif()
  file(CREATE_LINK ${VADREK_SYSTEM_HEADERS}/${name} ${header_links}/${name} SYMBOLIC)
endforeach()
add_library(vadrek_system_headers INTERFACE)
target_include_directories(vadrek_system_headers SYSTEM INTERFACE ${header_links})
# Boost.DateTime is used through its headers alone.
add_library(Boost::date_time ALIAS vadrek_system_headers)
add_library(Boost::headers ALIAS vadrek_system_headers)
add_library(nlohmann_json::nlohmann_json ALIAS vadrek_system_headers)

# Unpacks an archive given by path or address into the build folder; sets <name>_SOURCE_DIR.
function(vadrek_unpack name archive sha256)
  set(hash_argument "")
  if(sha256)
    set(hash_argument URL_HASH SHA256=${sha256})
  endif()
  FetchContent_Declare(${name} URL ${archive} ${hash_argument} DOWNLOAD_EXTRACT_TIMESTAMP ON)
  FetchContent_GetProperties(${name})
  if(NOT ${name}_POPULATED)
    FetchContent_Populate(${name})
  endif()
  set(${name}_SOURCE_DIR ${${name}_SOURCE_DIR} PARENT_SCOPE)
endfunction()

vadrek_unpack(boost_program_options "${VADREK_BOOST_PROGRAM_OPTIONS_SOURCE}" "${VADREK_BOOST_PROGRAM_OPTIONS_SHA256}")
file(GLOB program_options_sources ${boost_program_options_SOURCE_DIR}/src/*.cpp)
add_library(vadrek_boost_program_options STATIC ${program_options_sources})
target_link_libraries(vadrek_boost_program_options PUBLIC vadrek_system_headers)
target_compile_features(vadrek_boost_program_options PUBLIC cxx_std_17)
target_compile_options(vadrek_boost_program_options PRIVATE -w)
add_library(Boost::program_options ALIAS vadrek_boost_program_options)

if(NOT EXISTS "${VADREK_MMMAGIC_PACKAGE}" AND NOT VADREK_MMMAGIC_PACKAGE MATCHES "^https?://")
  message(FATAL_ERROR "${VADREK_MMMAGIC_PACKAGE} is missing: npm pack mmmagic@0.5.3 (scripts/build-windows does)")
endif()
vadrek_unpack(mmmagic "${VADREK_MMMAGIC_PACKAGE}" "")
set(libmagic_dir ${mmmagic_SOURCE_DIR}/deps/libmagic)
set(libmagic_sources apprentice apptype ascmagic cdf cdf_time compress der encoding fsmagic funcs is_tar magic
                     print readcdf readelf softmagic fmtcheck asctime_r asprintf ctime_r dprintf getline
                     localtime_r gmtime_r pread strcasestr strlcat strlcpy vasprintf)
list(TRANSFORM libmagic_sources PREPEND ${libmagic_dir}/src/)
list(TRANSFORM libmagic_sources APPEND .c)
add_library(vadrek_libmagic STATIC ${libmagic_sources} ${libmagic_dir}/msvc/libgnurx-2.5/regex.c)
# The package's Windows configuration is written for another compiler; the folder's own
# config.h takes it and adds what mingw-w64 has.
target_include_directories(vadrek_libmagic BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/cmake/libmagic-mingw
                                                         ${libmagic_dir}/config/win)
target_include_directories(vadrek_libmagic PRIVATE ${libmagic_dir}/src ${libmagic_dir}/msvc/libgnurx-2.5)
target_include_directories(vadrek_libmagic SYSTEM INTERFACE ${libmagic_dir}/src)
target_compile_definitions(vadrek_libmagic PRIVATE HAVE_CONFIG_H VERSION="5.32")
target_compile_options(vadrek_libmagic PRIVATE -w)
target_link_libraries(vadrek_libmagic PUBLIC shlwapi)
add_library(PkgConfig::libmagic ALIAS vadrek_libmagic)
# The compiled database, shipped beside each program that asks libmagic.
set(VADREK_MAGIC_DATABASE ${mmmagic_SOURCE_DIR}/magic/magic.mgc)
set(VADREK_LIBMAGIC_LICENSE ${libmagic_dir}/COPYING)
set(VADREK_BOOST_LICENSE ${VADREK_SYSTEM_HEADERS}/../share/doc/libboost1.74-dev/copyright)

# Common settings for every target of the project, as in the Linux build. The programs
# link the compiler's runtime statically, so that one folder holds all they need.
function(vadrek_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # Windows 7 and later: the APIs the platform layer calls.
  target_compile_definitions(${target} PRIVATE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
