// SPDX-License-Identifier: MIT
// A library preloaded into a scanner under test: changes the tree once, at a named moment of the walk.
//
// The moment is the first metadata query (fstatat), the first open (openat) or the first
// query of a hit's details by its path (statx) of an entry of a given name, made by any
// thread; the change is made just before that call goes on, so the walk meets it exactly
// between two of its own steps. Set in the environment:
//   VADREK_TRIGGER_CALL    query | open | details
//   VADREK_TRIGGER_NAME    the entry's name as the walk passes it (no folder part)
//   VADREK_TRIGGER_ACTION  remove | link | fifo | file | move | moves | truncate
//   VADREK_TRIGGER_PATH    the path changed (absolute)
//   VADREK_TRIGGER_OTHER   link: the link's target; move: where PATH goes; truncate: bytes
// remove takes PATH away, a whole tree if it is a folder; link, fifo and file put a
// symbolic link, a named pipe or an empty regular file in its place; move renames PATH to
// OTHER (over it, when OTHER is a file: a file replaced so); moves does the same for each
// pair of the ':'-separated lists PATH and OTHER, in order; truncate cuts the file PATH to
// OTHER bytes in place.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> fired{false};

const char* setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

int remove_one(const char* path, const struct stat*, int, FTW*)
{
    return ::remove(path);
}

void remove_tree(const char* path)
{
    ::nftw(path, remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

void change_tree()
{
    const std::string action = setting("VADREK_TRIGGER_ACTION");
    const char* path = setting("VADREK_TRIGGER_PATH");
    const char* other = setting("VADREK_TRIGGER_OTHER");
    bool done = true;
    if (action == "move") {
        done = ::rename(path, other) == 0;
    } else if (action == "moves") {
        std::string sources = path, targets = other;
        while (done && !sources.empty() && !targets.empty()) {
            const std::size_t source_end = sources.find(':'), target_end = targets.find(':');
            done = ::rename(sources.substr(0, source_end).c_str(), targets.substr(0, target_end).c_str()) == 0;
            sources.erase(0, source_end == std::string::npos ? sources.size() : source_end + 1);
            targets.erase(0, target_end == std::string::npos ? targets.size() : target_end + 1);
        }
    } else if (action == "truncate") {
        done = ::truncate(path, std::atoll(other)) == 0;
    } else {
        remove_tree(path);
        if (action == "link")
            done = ::symlink(other, path) == 0;
        else if (action == "fifo")
            done = ::mkfifo(path, 0644) == 0;
        else if (action == "file")
            done = ::close(::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644)) == 0;
        else
            done = action == "remove";
    }
    // A change that could not be made would make the test pass for the wrong reason.
    if (!done) {
        std::fprintf(stderr, "walk_trigger: %s %s failed: %s\n", action.c_str(), path, std::strerror(errno));
        std::_Exit(99);
    }
}

// Makes the change before the walk's `call` on `name`, once.
void before(const char* call, const char* name)
{
    if (fired.load(std::memory_order_relaxed) || name == nullptr)
        return;
    if (std::strcmp(setting("VADREK_TRIGGER_CALL"), call) != 0 ||
        std::strcmp(setting("VADREK_TRIGGER_NAME"), name) != 0)
        return;
    // Marked first: the change's own calls pass straight through.
    if (fired.exchange(true))
        return;
    change_tree();
}

template <typename Function>
Function next_definition(const char* symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

using StatAt = int (*)(int, const char*, struct stat*, int);
using StatAt64 = int (*)(int, const char*, struct stat64*, int);
using OpenAt = int (*)(int, const char*, int, ...);
using StatX = int (*)(int, const char*, int, unsigned, struct statx*);

int open_with_mode(const char* symbol, int folder, const char* name, int flags, va_list arguments)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        mode = static_cast<mode_t>(va_arg(arguments, int));
    before("open", name);
    static const OpenAt real = next_definition<OpenAt>(symbol);
    return real(folder, name, flags, mode);
}

}  // namespace

extern "C" {

int fstatat(int folder, const char* name, struct stat* status, int flags)
{
    before("query", name);
    static const StatAt real = next_definition<StatAt>("fstatat");
    return real(folder, name, status, flags);
}

int fstatat64(int folder, const char* name, struct stat64* status, int flags)
{
    before("query", name);
    static const StatAt64 real = next_definition<StatAt64>("fstatat64");
    return real(folder, name, status, flags);
}

int statx(int folder, const char* path, int flags, unsigned mask, struct statx* status)
{
    const char* slash = std::strrchr(path, '/');
    before("details", slash ? slash + 1 : path);
    static const StatX real = next_definition<StatX>("statx");
    return real(folder, path, flags, mask, status);
}

int openat(int folder, const char* name, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int descriptor = open_with_mode("openat", folder, name, flags, arguments);
    va_end(arguments);
    return descriptor;
}

int openat64(int folder, const char* name, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int descriptor = open_with_mode("openat64", folder, name, flags, arguments);
    va_end(arguments);
    return descriptor;
}

}  // extern "C"
