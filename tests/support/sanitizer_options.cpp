// SPDX-License-Identifier: MIT
// Settings of AddressSanitizer, UndefinedBehaviorSanitizer and the leak checker for the
// test programs of the sanitized build; the runtimes read them at start.

extern "C" {

// Any undefined behaviour fails the test, with the stack that led to it.
const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Known leaks that are not ours to fix:
//  - the C library's locale loading: setlocale, with LOCPATH set, builds its search path
//    with __argz_add_sep and does not always free it;
//  - The Sleuth Kit's format detection: opening an image tries each format library in
//    turn, and the VMDK and VHD handles (and the kit's own records for them) of the
//    attempts that fail are never freed. Our image walk closes all it opens by RAII.
const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n"
           "leak:libvmdk.so\n"
           "leak:libvhdi.so\n"
           "leak:libtsk.so\n";
}

}
