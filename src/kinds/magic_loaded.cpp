// SPDX-License-Identifier: MIT
// libmagic loaded when a scan first asks for it, so that a plain scan starts without it.
#include "magic_functions.h"

#include "shared_library.h"

#include <stdexcept>
#include <string>

namespace {

// Loads libmagic at run time and keeps its functions in one table for the whole process. The first
// call to magic_functions opens the library and fills the table symbol by symbol through
// find_function; later calls return the same table.
constexpr const char* library_file = "libmagic.so.1";

template <typename Function>
void find_function(const SharedLibrary& library, const char* symbol, Function& function)
{
    find_library_function(library, "libmagic", library_file, symbol, function);
}

}  // namespace

const MagicFunctions& magic_functions()
{
    // The static is initialised once even when several threads arrive together. An exception
    // leaves it uninitialised, so the next call tries the load again.
    static const MagicFunctions functions = [] {
        SharedLibrary library;
        std::string reason;
        if (load_shared_library(library_file, library, reason) != 0)
            throw std::runtime_error("libmagic is needed to name file kinds (--identify, --headered) and could "
                                     "not be loaded: " + reason + " (Debian package libmagic1)");
        MagicFunctions found;
        // The symbol is plain text, which the compiler cannot check against the member it fills.
        find_function(library, "magic_open", found.open);
        find_function(library, "magic_load", found.load);
        find_function(library, "magic_load_buffers", found.load_buffers);
        find_function(library, "magic_error", found.error);
        find_function(library, "magic_close", found.close);
        find_function(library, "magic_buffer", found.buffer);
        find_function(library, "magic_version", found.version);
        return found;
    }();
    return functions;
}
