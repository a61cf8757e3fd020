# SPDX-License-Identifier: MIT
# Cross build for Windows, i686: see mingw-w64.cmake.
set(VADREK_WINDOWS_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
