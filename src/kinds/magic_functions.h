// SPDX-License-Identifier: MIT
// libmagic's functions as this build reaches them: loaded at need where the system has the
// library (magic_loaded.cpp), linked into the program where it ships its own (magic_linked.cpp).
#pragma once

#include <magic.h>

// The declarations of magic.h give the functions' types.
struct MagicFunctions {
    decltype(&magic_open) open = nullptr;
    decltype(&magic_load) load = nullptr;
    decltype(&magic_load_buffers) load_buffers = nullptr;
    decltype(&magic_error) error = nullptr;
    decltype(&magic_close) close = nullptr;
    decltype(&magic_buffer) buffer = nullptr;
    decltype(&magic_version) version = nullptr;
};

// The functions, found once for the process; throws std::runtime_error with the reason
// when the library cannot be reached.
const MagicFunctions& magic_functions();
