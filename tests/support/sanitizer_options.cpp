// SPDX-License-Identifier: MIT
// Settings of AddressSanitizer, UndefinedBehaviorSanitizer and the leak checker for the
// test programs of the sanitized build; the runtimes read them at start.

extern "C" {

// Any undefined behaviour fails the test, with the stack that led to it.
const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// A known leak of the C library's locale loading: setlocale, with LOCPATH set, builds its
// search path with __argz_add_sep and does not always free it. Not ours to fix.
const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}

}
