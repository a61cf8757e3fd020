# SPDX-License-Identifier: MIT
# The Windows installer, made by CPack with NSIS (makensis) beside the ZIP, from the same
# files: both programs, the database, the manual and the licences. It adds a Start-menu
# entry for the window program and an uninstaller, and shows Vadrek's licence.
#   vadrek-<version>-windows-<arch>.exe; with /S it installs without a question into
#   Program Files\Vadrek.
# Included by VadrekWindowsPackage before CPack.
list(APPEND CPACK_GENERATOR NSIS)
set(CPACK_NSIS_PACKAGE_NAME "Vadrek ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "Vadrek ${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Vadrek)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Vadrek)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # The installer of the 64-bit programs is a 64-bit program itself, which runs wherever
  # they run (also where 32-bit programs cannot, as under a 64-bit-only Wine).
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
endif()
# The Start-menu entry starts the window program, which lies at the top of the install.
set(CPACK_PACKAGE_EXECUTABLES vadrek Vadrek)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME vadrek.exe)
set(CPACK_NSIS_URL_INFO_ABOUT "https://vadrek.example/")
# The licence page shows Vadrek's own licence, which NSIS takes as a text file.
set(CPACK_RESOURCE_FILE_LICENSE ${license_dir}/vadrek-MIT.txt)
