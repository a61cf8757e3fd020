// SPDX-License-Identifier: MIT
// libmagic linked into the program, for builds that ship the library with the program.
#include "magic_functions.h"

const MagicFunctions& magic_functions()
{
    static const MagicFunctions functions{magic_open,  magic_load,   magic_load_buffers, magic_error,
                                          magic_close, magic_buffer, magic_version};
    return functions;
}
