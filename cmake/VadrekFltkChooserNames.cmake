# SPDX-License-Identifier: MIT
# Run by the Windows build on FLTK's unpacked sources (cmake -P, in the source folder).
# FLTK 1.3.8's file chooser asks whether a typed name exists with the C library's access(),
# which on Windows reads the name in the ANSI code page rather than as the UTF-8 the toolkit
# holds: a folder whose name is not ASCII could not be chosen by typing it, and the OK button
# stayed grey. The toolkit's own fl_access() takes UTF-8 through the wide-character API.
set(chooser src/Fl_File_Chooser2.cxx)
file(READ ${chooser} text)
string(REGEX REPLACE "([^_a-z])access\\(" "\\1fl_access(" patched "${text}")
if(NOT patched STREQUAL text)
  file(WRITE ${chooser} "${patched}")
endif()
