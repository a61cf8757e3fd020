# SPDX-License-Identifier: MIT
# Installs a manual page as Debian wants it, compressed with `gzip -9n` (no name or time in
# the header, so that the same page gives the same bytes):
#   vadrek_install_man_page(source.1 COMPONENT component)
# The page may name the version as @PROJECT_VERSION@.
include(GNUInstallDirs)
function(vadrek_install_man_page source)
  cmake_parse_arguments(PAGE "" "COMPONENT" "" ${ARGN})
  get_filename_component(name "${source}" NAME)
  get_filename_component(section_suffix "${source}" LAST_EXT)
  string(SUBSTRING "${section_suffix}" 1 -1 section)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND gzip -9n -c ${page} > ${page}.gz
                     DEPENDS ${page}
                     COMMENT "Compressing the manual page ${name}")
  add_custom_target(man_page_${name} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${PAGE_COMPONENT})
endfunction()
