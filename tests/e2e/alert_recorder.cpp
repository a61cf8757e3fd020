// SPDX-License-Identifier: MIT
// Preloaded into the program under test: appends the text of every alert, one line each,
// to the file named by VADREK_ALERT_LOG, then shows the alert as the toolkit would.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void fl_alert(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char* text = nullptr;
    if (vasprintf(&text, format, arguments) < 0)
        text = nullptr;
    va_end(arguments);
    const char* shown = text ? text : "";

    if (const char* log_name = std::getenv("VADREK_ALERT_LOG")) {
        if (FILE* log = std::fopen(log_name, "a")) {
            std::fprintf(log, "%s\n", shown);
            std::fclose(log);
        }
    }
    using Alert = void (*)(const char*, ...);
    if (auto toolkit_alert = reinterpret_cast<Alert>(dlsym(RTLD_NEXT, "_Z8fl_alertPKcz")))
        toolkit_alert("%s", shown);
    std::free(text);
}
