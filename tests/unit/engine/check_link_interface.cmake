# SPDX-License-Identifier: MIT
# Fails when the engine library links the toolkit, X11 or The Sleuth Kit, directly or through
# its interface.
foreach(library IN LISTS TARGETS LINKED)
  if(library MATCHES "fltk|X11|vadrek_app|vadrek_diag|vadrek_image|TSK|tsk")
    message(FATAL_ERROR "vadrek_engine links ${library}")
  endif()
endforeach()
message(STATUS "vadrek_engine links: ${TARGETS} ${LINKED}")
