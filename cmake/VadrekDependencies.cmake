# SPDX-License-Identifier: MIT
# The toolkit and Boost as imported targets, from the system's packages. The Windows build
# takes its libraries elsewhere (VadrekWindowsDependencies).
if(WIN32)
  include(VadrekWindowsDependencies)
  # Windows has no FLTK package: it is built from its sources, statically.
  include(VadrekWindowsFltk)
  # The Sleuth Kit and libewf for the image walker, built from their sources, statically.
  include(VadrekWindowsImageLibraries)
  return()
endif()
find_package(Boost 1.71 REQUIRED COMPONENTS filesystem date_time program_options)
find_package(nlohmann_json 3 REQUIRED)

find_path(FLTK_INCLUDE_DIR FL/Fl.H REQUIRED)
find_library(FLTK_LIBRARY fltk REQUIRED)
find_package(X11 REQUIRED)
if(NOT TARGET vadrek_fltk)
  add_library(vadrek_fltk INTERFACE)
  target_include_directories(vadrek_fltk SYSTEM INTERFACE ${FLTK_INCLUDE_DIR})
  target_link_libraries(vadrek_fltk INTERFACE ${FLTK_LIBRARY} ${X11_LIBRARIES})
endif()

# Common settings for every target of the project.
function(vadrek_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

# The Sleuth Kit, for the disk-image walk only (libtsk-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TSK REQUIRED IMPORTED_TARGET tsk)
# libewf, for EnCase sets: read directly, so that a chunk failing its checksum is known (libewf-dev).
pkg_check_modules(libewf REQUIRED IMPORTED_TARGET libewf)

# libmagic, the library behind `file`: the command-line scanner names what a file is.
pkg_check_modules(libmagic REQUIRED IMPORTED_TARGET libmagic)

# OpenSSL's libcrypto, for the hashes of hits (libssl-dev).
pkg_check_modules(libcrypto REQUIRED IMPORTED_TARGET libcrypto)
