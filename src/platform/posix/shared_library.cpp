// SPDX-License-Identifier: MIT
// POSIX implementation of libraries loaded at need: dlopen and dlsym.
#include "shared_library.h"

#include <dlfcn.h>

int load_shared_library(const char* name, SharedLibrary& library, std::string& error)
{
    library.handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library.handle != nullptr)
        return 0;
    const char* reason = ::dlerror();
    error = reason ? reason : name;
    return 1;
}

void* find_library_symbol(const SharedLibrary& library, const char* symbol)
{
    return ::dlsym(library.handle, symbol);
}
