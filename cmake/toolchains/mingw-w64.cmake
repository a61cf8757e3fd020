# SPDX-License-Identifier: MIT
# Cross build for Windows with Debian's mingw-w64 compilers, POSIX thread model (std::thread,
# std::mutex). The architecture is chosen with VADREK_WINDOWS_ARCH: x86_64 (the default) or
# i686; the per-architecture files beside this one set it.
#   cmake -S . -B build-windows-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VADREK_WINDOWS_ARCH)
  set(VADREK_WINDOWS_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${VADREK_WINDOWS_ARCH})
set(mingw_prefix ${VADREK_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_prefix}-windres)
set(CMAKE_AR ${mingw_prefix}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_prefix}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers for the target come from the cross root; programs run on the build
# machine. Headers of the system's own packages (Boost, nlohmann-json) are added by the
# project where it wants them, never found through this root.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine; 64-bit programs only on this machine's Wine.
if(VADREK_WINDOWS_ARCH STREQUAL "x86_64")
  find_program(VADREK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(VADREK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VADREK_WINE})
  endif()
endif()
