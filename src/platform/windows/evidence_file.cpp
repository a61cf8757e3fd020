// SPDX-License-Identifier: MIT
// Disk images, drives and volumes opened with CreateFileW for reading, with every share mode,
// and read with positioned ReadFile calls; an image's last-access time is kept.
#include "evidence_device.h"
#include "evidence_file.h"
#include "system_text.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <vector>

// The system's side of EvidenceFile, which it befriends.
struct EvidenceFileAccess {
    // The file takes ownership of the handle here. Whatever it held before is overwritten, not
    // closed, so both open functions call close() on it first.
    static void adopt(EvidenceFile& file, HANDLE handle, std::uint64_t size, EvidenceKind kind)
    {
        file.descriptor_ = handle;
        file.size_ = size;
        file.kind_ = kind;
    }
    // Records only what was found, for a path that is refused and whose handle is already closed.
    static void set_kind(EvidenceFile& file, EvidenceKind kind) { file.kind_ = kind; }
    static HANDLE handle(const EvidenceFile& file) { return static_cast<HANDLE>(file.descriptor_); }
};

namespace {

// Another program may go on reading, writing, renaming or deleting the image.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Folders can be opened only with backup semantics: they are opened so as to be told apart.
constexpr DWORD image_flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_RANDOM_ACCESS;
// ReadFile takes a DWORD; a single read asks at most this much.
constexpr std::size_t most_per_read = 1u << 30;

HANDLE open_device(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
}

bool device_length(void* handle, std::uint64_t& bytes)
{
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    // On failure `bytes` is left untouched and the reason stays in GetLastError(), as the table of
    // calls promises.
    if (!DeviceIoControl(static_cast<HANDLE>(handle), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                         &returned, nullptr))
        return false;
    bytes = static_cast<std::uint64_t>(length.Length.QuadPart);
    return true;
}

// Asks for the right to write attributes too, so that the handle can be told to leave the
// last-access time alone (-1); where that right is refused the open is made without it.
HANDLE open_image_keeping_access_time(const std::wstring& path)
{
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING, image_flags,
                    nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        const FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
        // The result is not checked: a handle that refuses this can still be read.
        SetFileTime(handle, nullptr, &keep, nullptr);
        return handle;
    }
    const DWORD error = GetLastError();
    // Any other failure goes back as the invalid handle, with GetLastError() still set for the
    // caller to translate.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_WRITE_PROTECT)
        return handle;
    return CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, image_flags, nullptr);
}

// Returns the bytes read, 0 at the end of the data, or -1 with `error` set; `error` is untouched
// otherwise. The count may fall short of what was asked.
long read_at(HANDLE handle, std::uint64_t offset, void* buffer, std::size_t count, int& error)
{
    OVERLAPPED position{};
    // The offset is split into 32-bit halves: 0x100000200 becomes Offset 0x200 and OffsetHigh 1.
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // The cap also keeps the count within the return type, since long has 32 bits on Windows.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count, most_per_read));
    if (!ReadFile(handle, buffer, wanted, &read, &position)) {
        const DWORD code = GetLastError();
        // With a position given, a synchronous read that starts at or past the end fails with this
        // code instead of succeeding with 0 bytes.
        if (code == ERROR_HANDLE_EOF)
            return 0;
        error = error_from_win32(code);
        return -1;
    }
    return static_cast<long>(read);
}

// A device takes only whole sectors at aligned offsets: the read goes through a buffer of
// aligned bounds, within the device's length.
long read_device_at(HANDLE handle, std::uint64_t size, std::uint64_t offset, void* buffer, std::size_t count,
                    int& error)
{
    // Past this check `size - offset` cannot wrap below zero.
    if (offset >= size || count == 0)
        return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>({count, size - offset, most_per_read}));
    // With offset 5000 and count 100 on a large device, start is 4096 and end goes from 5100 up to
    // 8192: one block of 4096 bytes is read, and the answer begins 904 bytes into it.
    const std::uint64_t start = offset / device_alignment * device_alignment;
    std::uint64_t end = offset + count;
    // The last block is cut at the device's length: for a size of 10240, a request reaching 9500
    // rounds up to 12288 and ends at 10240.
    end = std::min(size, (end + device_alignment - 1) / device_alignment * device_alignment);
    std::vector<char> aligned(static_cast<std::size_t>(end - start));
    std::size_t filled = 0;
    // One read may not fill the buffer: rounding outwards can make it larger than most_per_read,
    // to which read_at cuts each request.
    while (filled < aligned.size()) {
        const long read = read_at(handle, start + filled, aligned.data() + filled, aligned.size() - filled, error);
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        filled += static_cast<std::size_t>(read);
    }
    const std::size_t skip = static_cast<std::size_t>(offset - start);
    // The data ended before the first byte asked for; without this check the subtraction below
    // would wrap.
    if (filled <= skip)
        return 0;
    const std::size_t available = std::min(count, filled - skip);
    std::copy_n(aligned.data() + skip, available, static_cast<char*>(buffer));
    return static_cast<long>(available);
}

bool is_prefix_of(const char* prefix, const std::string& text, bool ignore_case)
{
    std::size_t index = 0;
    for (; prefix[index] != '\0'; ++index) {
        // A text shorter than the prefix does not match, and is never indexed past its end.
        if (index >= text.size())
            return false;
        const auto expected = static_cast<unsigned char>(prefix[index]);
        const auto got = static_cast<unsigned char>(text[index]);
        if (ignore_case ? std::towlower(expected) != std::towlower(got) : expected != got)
            return false;
    }
    return true;
}

}  // namespace

const DeviceCalls& system_device_calls()
{
    // The table is built on the first call and lasts as long as the program, so the reference may
    // be kept.
    static const DeviceCalls calls{[](const wchar_t* path) -> void* { return open_device(path); }, device_length};
    return calls;
}

bool is_device_path(const std::string& path)
{
    if (!is_prefix_of("\\\\.\\", path, false))
        return false;
    const std::string rest = path.substr(4);
    // Only the bare drive letter and colon match: with a backslash after it, as in C:\, the rest
    // has three characters and is no device.
    if (rest.size() == 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0])))
        return true;
    constexpr const char drive[] = "PhysicalDrive";
    const std::size_t length = sizeof drive - 1;
    // One to three digits must follow, so PhysicalDrive0 to PhysicalDrive999 match. The bare word
    // is turned away by the length test, since all_of would accept an empty run of digits.
    return rest.size() > length && rest.size() <= length + 3 && is_prefix_of(drive, rest, true) &&
           std::all_of(rest.begin() + length, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int open_evidence_device(const std::string& path, const DeviceCalls& calls, EvidenceFile& file)
{
    // Closed before anything can fail, so after an error the file holds no handle.
    file.close();
    std::wstring wide;
    if (!utf16_from_wtf8(path, wide))
        return name_refused_error;
    HANDLE handle = static_cast<HANDLE>(calls.open(wide.c_str()));
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_ACCESS_DENIED ? elevation_needed_error : error_from_win32(code);
    }
    std::uint64_t size = 0;
    if (!calls.length(handle, size)) {
        // The error is fetched before CloseHandle, which may replace the thread's last error.
        const int error = error_from_win32(GetLastError());
        CloseHandle(handle);
        return error;
    }
    EvidenceFileAccess::adopt(file, handle, size, EvidenceKind::block_device);
    return 0;
}

EvidenceFile::EvidenceFile(EvidenceFile&& other) noexcept
    : descriptor_(other.descriptor_), size_(other.size_), kind_(other.kind_)
{
    // The source gives up the handle, so that it is not closed twice; its size and kind stay as
    // they were.
    other.descriptor_ = no_file_handle;
}

EvidenceFile& EvidenceFile::operator=(EvidenceFile&& other) noexcept
{
    // Moving a file onto itself would otherwise close the handle it is about to keep.
    if (this != &other) {
        close();
        descriptor_ = other.descriptor_;
        size_ = other.size_;
        kind_ = other.kind_;
        other.descriptor_ = no_file_handle;
    }
    return *this;
}

void EvidenceFile::close()
{
    if (descriptor_ != no_file_handle)
        CloseHandle(static_cast<HANDLE>(descriptor_));
    // Marking the file empty makes a second close() do nothing.
    descriptor_ = no_file_handle;
}

int open_evidence_file(const std::string& path, EvidenceFile& file)
{
    // Device names branch off before long_path and the image open, as their length comes from a
    // control call, not from file information.
    if (is_device_path(path))
        return open_evidence_device(path, system_device_calls(), file);
    file.close();
    std::wstring wide;
    if (const int error = long_path(path, wide))
        return error;
    HANDLE handle = open_image_keeping_access_time(wide);
    if (handle == INVALID_HANDLE_VALUE)
        return error_from_win32(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        const int error = error_from_win32(GetLastError());
        CloseHandle(handle);
        return error;
    }
    EvidenceKind kind = EvidenceKind::regular_file;
    // The folder attribute is tested first; the handle's type then tells pipes and other devices
    // from files on disk.
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        kind = EvidenceKind::folder;
    else if (GetFileType(handle) == FILE_TYPE_PIPE)
        kind = EvidenceKind::fifo;
    else if (GetFileType(handle) != FILE_TYPE_DISK)
        kind = EvidenceKind::character_device;
    if (kind != EvidenceKind::regular_file) {
        CloseHandle(handle);
        // The kind is set although the open is refused, so that the caller can tell what the path
        // named.
        EvidenceFileAccess::set_kind(file, kind);
        return evidence_kind_refused;
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    EvidenceFileAccess::adopt(file, handle, size, kind);
    return 0;
}

long read_evidence_at(const EvidenceFile& file, std::uint64_t offset, void* buffer, std::size_t count, int& error)
{
    const HANDLE handle = EvidenceFileAccess::handle(file);
    // Only devices are bounded by the size recorded at opening; for an image ReadFile finds the
    // end itself.
    if (file.kind() == EvidenceKind::block_device)
        return read_device_at(handle, file.size(), offset, buffer, count, error);
    return read_at(handle, offset, buffer, count, error);
}

const char* describe_evidence_kind(EvidenceKind kind)
{
    switch (kind) {
    case EvidenceKind::regular_file:
        return "a regular file";
    case EvidenceKind::block_device:
        return "a drive or volume";
    case EvidenceKind::folder:
        return "a folder";
    case EvidenceKind::fifo:
        return "a pipe";
    case EvidenceKind::socket:
        return "a socket";
    case EvidenceKind::character_device:
        return "a device that is no disk";
    // Leaves the switch for the text below, which also serves a value outside the enumeration.
    case EvidenceKind::other:
        break;
    }
    return "not a file";
}
