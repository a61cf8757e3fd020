// SPDX-License-Identifier: MIT
// Names and error numbers at the edge of Windows: UTF-16 in, WTF-8 out, NTSTATUS and Win32
// error codes turned into the error numbers the layer above knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-16 as Windows gives it, to UTF-8; an unpaired surrogate (a name that is not valid
// UTF-16) becomes its own three-byte sequence (WTF-8), so that no name is changed.
std::string wtf8_from_utf16(const wchar_t* text, std::size_t length);
std::string wtf8_from_utf16(const std::wstring& text);
// The way back: exact for whatever wtf8_from_utf16 gave. False for bytes that are neither
// UTF-8 nor WTF-8.
bool utf16_from_wtf8(const std::string& text, std::wstring& wide);

// `path` as Windows' own functions take it without a length limit: absolute, with the
// "\\?\" prefix (the "\\?\UNC\" one for a share). Returns 0 or an error number.
int long_path(const std::string& path, std::wstring& wide);

// A FILETIME's count of 100-nanosecond ticks since 1601, as seconds and nanoseconds since
// 1970-01-01 UTC.
struct UnixTime {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
};
UnixTime unix_time_of_ticks(std::int64_t ticks);

// Error numbers of this layer beyond the C library's: reasons that Windows has and POSIX
// has not, and every other Windows error, kept as win32_error_base plus its code.
constexpr int file_in_use_error = 2001;         // opened by another program that shares it with no one
constexpr int range_locked_error = 2002;        // part of the file is locked by another program
constexpr int content_elsewhere_error = 2003;   // a cloud placeholder, left unread
constexpr int name_refused_error = 2004;        // a name the system will not open
constexpr int elevation_needed_error = 2005;    // a drive or volume refused to a process that is not elevated
constexpr int win32_error_base = 0x10000;

int error_from_status(long status);     // an NTSTATUS that is not a success
int error_from_win32(unsigned long code);  // GetLastError()

std::string text_of_error(int error);
