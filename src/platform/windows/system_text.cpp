// SPDX-License-Identifier: MIT
// UTF-16 to WTF-8 and back, and the texts of the Windows layer's error numbers.
#include "system_text.h"

#include "file_access.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace {

// Converts names between UTF-16 and WTF-8, makes paths absolute and prefixed, splits FILETIME
// ticks, and brings NTSTATUS and Win32 codes into one range of error numbers. A status is looked
// up in its own table first; if it is not there it is converted to a Win32 code, looked up in the
// second table, and otherwise kept as an offset from win32_error_base. text_of_error reads that
// range back, so the three functions must agree on where it starts.
bool is_high_surrogate(unsigned value) { return value >= 0xD800 && value <= 0xDBFF; }
bool is_low_surrogate(unsigned value) { return value >= 0xDC00 && value <= 0xDFFF; }

// Picks the sequence length by size alone and does not refuse surrogates. A lone 0xD800 therefore
// takes the three-byte branch and becomes ED A0 80, which utf16_from_wtf8 can turn back.
void append_code_point(std::string& out, unsigned value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// Row of both tables below; in win32_errors the status field holds a Win32 code.
struct StatusError {
    unsigned long status;
    int error;
};

// The statuses whose meaning the walk acts on; every other one keeps its Win32 code.
// "Not found" means gone only when the system says the name is not there: a name it
// refuses (an invalid name) is an error of its own, never a vanished entry.
const StatusError status_errors[] = {
    {0xC0000034, ENOENT},                   // STATUS_OBJECT_NAME_NOT_FOUND
    {0xC000003A, ENOENT},                   // STATUS_OBJECT_PATH_NOT_FOUND
    {0xC000000F, ENOENT},                   // STATUS_NO_SUCH_FILE
    {0xC0000056, ENOENT},                   // STATUS_DELETE_PENDING
    {0xC0000123, ENOENT},                   // STATUS_FILE_DELETED
    {0xC0000103, ENOTDIR},                  // STATUS_NOT_A_DIRECTORY
    {0xC00000BA, EISDIR},                   // STATUS_FILE_IS_A_DIRECTORY
    {0xC0000022, EACCES},                   // STATUS_ACCESS_DENIED
    {0xC0000043, file_in_use_error},        // STATUS_SHARING_VIOLATION
    {0xC0000054, range_locked_error},       // STATUS_FILE_LOCK_CONFLICT
    {0xC0000033, name_refused_error},       // STATUS_OBJECT_NAME_INVALID
    {0xC0000035, EEXIST},                   // STATUS_OBJECT_NAME_COLLISION
    {0xC000011F, EMFILE},                   // STATUS_TOO_MANY_OPENED_FILES
    {0xC000009A, ENOMEM},                   // STATUS_INSUFFICIENT_RESOURCES
    {0xC0000017, ENOMEM},                   // STATUS_NO_MEMORY
    {0x8000002D, ELOOP},                    // STATUS_STOPPED_ON_SYMLINK
    {0xC0000120, EINTR},                    // STATUS_CANCELLED
};

// Repeats reasons that status_errors also covers, because codes from GetLastError come straight
// here. A sharing violation thus gives file_in_use_error by either route.
const StatusError win32_errors[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, file_in_use_error},
    {ERROR_LOCK_VIOLATION, range_locked_error},
    {ERROR_INVALID_NAME, name_refused_error},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_OPERATION_ABORTED, EINTR},
};

struct ErrorText {
    int error;
    const char* text;
};

// text_of_error searches these before asking the C library, which is how ESTALE, a C library
// number, gets a wording of its own.
const ErrorText own_texts[] = {
    {file_in_use_error, "File in use by another program that shares it with no one"},
    {range_locked_error, "Part of the file is locked by another program"},
    {content_elsewhere_error, "Cloud placeholder: its content is not on this disk, and reading would download it"},
    {name_refused_error, "Name refused by the system"},
    {elevation_needed_error, "Access is denied: reading a drive or a volume needs an elevated console "
                             "(Run as administrator)"},
    {ESTALE, "Replaced during the scan"},
};

// The cloud files filter's statuses (0xC000CF00 to 0xC000CFFF): whatever the reason, the
// content is not here.
bool is_cloud_status(unsigned long status)
{
    // Masking off the low byte accepts the whole block of 256: 0xC000CF0B becomes 0xC000CF00 and
    // matches, while 0xC000D000 does not.
    return (status & 0xFFFFFF00UL) == 0xC000CF00UL;
}

constexpr std::int64_t ticks_per_second = 10000000;              // FILETIME counts 100 ns
constexpr std::int64_t ticks_1601_to_1970 = 116444736000000000;  // FILETIME of 1970-01-01

}  // namespace

UnixTime unix_time_of_ticks(std::int64_t ticks)
{
    const std::int64_t since = ticks - ticks_1601_to_1970;
    // Rounded down, so that a moment before 1970 keeps a non-negative fraction.
    std::int64_t seconds = since / ticks_per_second;
    std::int64_t rest = since % ticks_per_second;
    // C++ division truncates toward zero. One tick before 1970 gives seconds 0 and rest -1,
    // corrected here to seconds -1 and rest 9999999, which is 999999900 nanoseconds.
    if (rest < 0) {
        --seconds;
        rest += ticks_per_second;
    }
    return UnixTime{seconds, static_cast<std::uint32_t>(rest * 100)};
}

// A path as Windows' own functions take it without a length limit: absolute, with the
// "\\?\" prefix (the "\\?\UNC\" one for a share).
int long_path(const std::string& path, std::wstring& wide)
{
    std::wstring given;
    // An empty path counts as not found; one that cannot be converted counts as a refused name.
    if (path.empty() || !utf16_from_wtf8(path, given))
        return path.empty() ? ENOENT : name_refused_error;
    // A path that already has the prefix is passed on unchanged, as Windows takes such a path
    // literally.
    if (given.rfind(L"\\\\?\\", 0) == 0)
        return (wide = given), 0;
    // With no buffer the call returns the size needed, terminator included. The second call
    // returns the length without it, so the resize below drops the trailing null.
    const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return error_from_win32(GetLastError());
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(given.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed)
        return error_from_win32(GetLastError());
    full.resize(length);
    // Device paths must be tested first, since they also begin with two backslashes and would
    // otherwise be taken for shares. For a share, substr(2) drops those two: \\server\share
    // becomes \\?\UNC\server\share.
    if (full.rfind(L"\\\\.\\", 0) == 0)
        wide = full;
    else if (full.rfind(L"\\\\", 0) == 0)
        wide = L"\\\\?\\UNC\\" + full.substr(2);
    else
        wide = L"\\\\?\\" + full;
    return 0;
}

std::string wtf8_from_utf16(const wchar_t* text, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t at = 0; at < length; ++at) {
        unsigned value = static_cast<unsigned short>(text[at]);
        // The bound is checked before the next unit is read, so a high surrogate at the very end
        // counts as unpaired and is written by itself.
        if (is_high_surrogate(value) && at + 1 < length && is_low_surrogate(static_cast<unsigned short>(text[at + 1]))) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            value = 0x10000 + ((value - 0xD800) << 10) + (static_cast<unsigned short>(text[at + 1]) - 0xDC00);
            ++at;
        }
        append_code_point(out, value);
    }
    return out;
}

std::string wtf8_from_utf16(const std::wstring& text)
{
    return wtf8_from_utf16(text.data(), text.size());
}

bool utf16_from_wtf8(const std::string& text, std::wstring& wide)
{
    // Cleared first and filled as decoding goes, so after a false return it may hold the part
    // before the bad byte.
    wide.clear();
    wide.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size;) {
        const unsigned lead = bytes[at];
        // Length 0 marks a byte that cannot start a sequence: a stray continuation byte, or 0xF8
        // and above.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || at + length > size)
            return false;
        unsigned value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t next = 1; next < length; ++next) {
            if ((bytes[at + next] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (bytes[at + next] & 0x3F);
        }
        // Indexed by sequence length, this refuses overlong forms: C0 80 decodes to 0, below the
        // 0x80 that two bytes must reach. Surrogate values pass on purpose, or unpaired ones could
        // not make the way back.
        static const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10FFFF)
            return false;
        // Subtracting 0x10000 leaves 20 bits, ten for each surrogate.
        if (value >= 0x10000) {
            value -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (value >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(value);
        }
        at += length;
    }
    return true;
}

int error_from_status(long status)
{
    // Error statuses are negative as a signed long; the cast gives the unsigned form the table is
    // written in.
    const auto code = static_cast<unsigned long>(status);
    for (const StatusError& known : status_errors)
        if (known.status == code)
            return known.error;
    if (is_cloud_status(code))
        return content_elsewhere_error;
    using StatusToDosError = ULONG(WINAPI*)(LONG);
    // Looked up once and kept for later calls. If the function is not found, the error becomes
    // ERROR_GEN_FAILURE.
    static const auto to_dos_error = reinterpret_cast<StatusToDosError>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    return error_from_win32(to_dos_error ? to_dos_error(status) : ERROR_GEN_FAILURE);
}

int error_from_win32(unsigned long code)
{
    for (const StatusError& known : win32_errors)
        if (known.status == code)
            return known.error;
    // Keeping 16 bits holds the result between 0x10000 and 0x1FFFF, clear of the C library's
    // numbers and this layer's own. Code 1314 becomes 66850.
    return win32_error_base + static_cast<int>(code & 0xFFFF);
}

std::string text_of_error(int error)
{
    for (const ErrorText& own : own_texts)
        if (own.error == error)
            return own.text;
    // This layer's own numbers also lie below the base, so this test has to follow the search
    // above.
    if (error < win32_error_base)
        return std::strerror(error);
    wchar_t* message = nullptr;
    // The system allocates the buffer and stores its address in message, hence the cast and the
    // LocalFree. Inserts are ignored because no arguments are supplied for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(error - win32_error_base), 0,
                                        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length > 0 ? wtf8_from_utf16(message, length) : std::string();
    if (message)
        LocalFree(message);
    // The system's texts end in a full stop and a line break; the callers' lines do not.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // Covers codes without a system message as well as messages that trimming left empty.
    if (text.empty())
        text = "Windows error " + std::to_string(error - win32_error_base);
    return text;
}
