/* SPDX-License-Identifier: MIT */
/* libmagic's Windows configuration (from its package) with what mingw-w64 adds to it. */
#include_next <config.h>

#define HAVE_DIRENT_H 1
#define HAVE_UNISTD_H 1
#define HAVE_UTIME 1

/* Without winsock's FIONREAD, which mingw-w64 has no ioctl for. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlwapi.h>
