// SPDX-License-Identifier: MIT
// Libraries loaded while the program runs, only when a feature asks for them.
#pragma once

#include <stdexcept>
#include <string>

// A loaded library; it stays loaded for the rest of the process (its functions may be held
// anywhere), so nothing unloads it.
struct SharedLibrary {
    void* handle = nullptr;
};

// Loads the library `name` (a file name the system's loader searches for). Returns 0, or
// 1 with `error` set to the loader's own words.
int load_shared_library(const char* name, SharedLibrary& library, std::string& error);
// The address of `symbol` in `library`, or null when it has none.
void* find_library_symbol(const SharedLibrary& library, const char* symbol);

// Points `function` at `symbol` in `library`; throws "NAME: FILE has no SYMBOL" when the
// library has none (a version too old for the program).
template <typename Function>
void find_library_function(const SharedLibrary& library, const char* name, const char* file, const char* symbol,
                           Function& function)
{
    function = reinterpret_cast<Function>(find_library_symbol(library, symbol));
    if (function == nullptr)
        throw std::runtime_error(std::string(name) + ": " + file + " has no " + symbol);
}
