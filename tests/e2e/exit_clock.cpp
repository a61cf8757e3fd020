// SPDX-License-Identifier: MIT
// Preloaded into the program under test: appends to the file named by VADREK_CLOCK_LOG the
// moment the program read its first Escape key ("key") and the moment it ended ("exit"),
// each in nanoseconds of the system clock (as `date +%s%N` prints it), so that a test can
// time the program's own answer to the key without its own polling in the figure.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

void record(const char* moment)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (const char* log_name = std::getenv("VADREK_CLOCK_LOG")) {
        if (FILE* log = std::fopen(log_name, "a")) {
            std::fprintf(log, "%s %lld%09ld\n", moment, static_cast<long long>(now.tv_sec),
                         now.tv_nsec);
            std::fclose(log);
        }
    }
}

bool escape_seen = false;

// Runs at the process's end however it ends normally: exit(), or a return from main.
__attribute__((destructor)) void record_exit()
{
    record("exit");
}

}  // namespace

// The toolkit reads every event of the display through this call.
extern "C" int XNextEvent(Display* display, XEvent* event)
{
    using NextEvent = int (*)(Display*, XEvent*);
    static const auto toolkit_next_event = reinterpret_cast<NextEvent>(dlsym(RTLD_NEXT, "XNextEvent"));
    const int result = toolkit_next_event(display, event);
    if (!escape_seen && event->type == KeyPress && XLookupKeysym(&event->xkey, 0) == XK_Escape) {
        escape_seen = true;
        record("key");
    }
    return result;
}
