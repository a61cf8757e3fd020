// SPDX-License-Identifier: MIT
// open(2) and fopen(3) for the image walker: every open for reading asks to keep the file's
// access time.
// The image library and the container libraries it uses (EnCase, VMDK, VHD) open the
// image's files themselves, by path and with plain flags; these definitions, in the walker
// program itself, come before the C library's for all of them. The kernel refuses
// O_NOATIME (EPERM) on files of other owners unless the process holds CAP_FOWNER; the open
// is then made as asked.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        const long descriptor = ::syscall(SYS_openat, AT_FDCWD, path, flags | O_NOATIME, mode);
        if (descriptor >= 0 || errno != EPERM)
            return static_cast<int>(descriptor);
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

// Reading modes only ("r", "rb", "re"): the stream is made on a descriptor opened above.
extern "C" FILE* fopen(const char* path, const char* mode)
{
    if (mode[0] != 'r' || std::strchr(mode, '+')) {
        const int flags = (mode[0] == 'r' ? O_RDWR : O_WRONLY | O_CREAT) | (mode[0] == 'a' ? O_APPEND : 0) |
                          (mode[0] == 'w' ? O_TRUNC : 0) | (std::strchr(mode, 'e') ? O_CLOEXEC : 0);
        const int descriptor = open(path, flags, 0666);
        return descriptor < 0 ? nullptr : fdopen(descriptor, mode);
    }
    const int descriptor = open(path, O_RDONLY | (std::strchr(mode, 'e') ? O_CLOEXEC : 0));
    if (descriptor < 0)
        return nullptr;
    FILE* stream = fdopen(descriptor, mode);
    if (!stream)
        ::close(descriptor);
    return stream;
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    return fopen(path, mode);
}

// The other names of the same call (large-file and fortified), as AFF's library uses them.
extern "C" int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return open(path, flags, mode);
}

extern "C" int __open_2(const char* path, int flags)
{
    return open(path, flags);
}

extern "C" int __open64_2(const char* path, int flags)
{
    return open(path, flags);
}
