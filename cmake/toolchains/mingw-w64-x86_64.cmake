# SPDX-License-Identifier: MIT
# Cross build for Windows, x86_64: see mingw-w64.cmake.
set(VADREK_WINDOWS_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
