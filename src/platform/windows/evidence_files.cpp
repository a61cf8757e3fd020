// SPDX-License-Identifier: MIT
// Windows implementation of the scanner's evidence calls: handles from CreateFileW that never
// follow a reparse point, block reads, exclusive creates, and the machine's and user's names.
#include "evidence_files.h"

#include "file_access.h"
#include "file_owner.h"
#include "system_text.h"

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// Another program may read, write, rename or delete a file while the scan reads it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A reparse point (link, junction, mount point) is opened itself, never what it names; the
// rights of a backup program are used where the process holds them.
constexpr DWORD own_entry_flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
// Content kept elsewhere (a cloud provider, tape): reading it would fetch it.
constexpr DWORD content_elsewhere_attributes = 0x00400000 /* FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS */ |
                                               FILE_ATTRIBUTE_OFFLINE;
// What a copy may be given at once to WriteFile, and asked of ReadFile.
constexpr std::size_t most_per_call = 1u << 30;

std::int64_t ticks_of(const LARGE_INTEGER& time)
{
    return time.QuadPart;
}

std::int64_t ticks_of(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// 0 means the file system keeps no such time (FAT has no access time of day, no change time).
template <typename Time>
FileTime file_time_of(const Time& time)
{
    const std::int64_t ticks = ticks_of(time);
    if (ticks == 0)
        return FileTime{};
    const UnixTime moment = unix_time_of_ticks(ticks);
    return FileTime{true, moment.seconds, moment.nanoseconds};
}

std::uint64_t file_index_of(const BY_HANDLE_FILE_INFORMATION& information)
{
    return (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
}

// Opens `path` with `access`; `flags` decide whether a reparse point at its end is followed.
int open_path(const std::string& path, DWORD access, DWORD flags, HANDLE& handle)
{
    std::wstring wide;
    if (const int error = long_path(path, wide))
        return error;
    handle = CreateFileW(wide.c_str(), access, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
    return handle == INVALID_HANDLE_VALUE ? error_from_win32(GetLastError()) : 0;
}

// Information on the entry at `path`, following a link at its end or not.
int information_at(const std::string& path, DWORD flags, BY_HANDLE_FILE_INFORMATION& information)
{
    HANDLE handle = nullptr;
    if (const int error = open_path(path, FILE_READ_ATTRIBUTES, flags, handle))
        return error;
    const int error = GetFileInformationByHandle(handle, &information) ? 0 : error_from_win32(GetLastError());
    CloseHandle(handle);
    return error;
}

bool is_regular(DWORD attributes)
{
    return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Opens for reading and, where the right to write attributes is granted, tells the handle to
// leave the last-access time alone (a time of -1); elsewhere the time is the system's to keep.
int open_keeping_access_time(const std::string& path, HANDLE& handle)
{
    constexpr DWORD read_flags = own_entry_flags | FILE_FLAG_SEQUENTIAL_SCAN;
    int error = open_path(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, read_flags, handle);
    if (error == 0) {
        const FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
        SetFileTime(handle, nullptr, &keep, nullptr);
    } else if (error == EACCES || error == win32_error_base + ERROR_WRITE_PROTECT) {
        error = open_path(path, GENERIC_READ, read_flags, handle);
    }
    return error;
}

}  // namespace

int query_file_details(const std::string& path, FileDetails& details)
{
    HANDLE handle = nullptr;
    // The security descriptor too, for the owner, where the process may read it.
    bool owner_readable = open_path(path, FILE_READ_ATTRIBUTES | READ_CONTROL, own_entry_flags, handle) == 0;
    if (!owner_readable)
        if (const int error = open_path(path, FILE_READ_ATTRIBUTES, own_entry_flags, handle))
            return error;
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO times{};
    FILE_STANDARD_INFO standard{};
    int error = 0;
    if (!GetFileInformationByHandle(handle, &information) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        error = error_from_win32(GetLastError());
    details.owner_is_sid = true;
    details.owner_sid.clear();
    details.group_sid.clear();
    if (error == 0 && owner_readable)
        file_owner_sids(handle, details.owner_sid, details.group_sid);
    CloseHandle(handle);
    if (error != 0)
        return error;
    details.accessed = file_time_of(times.LastAccessTime);
    details.changed = file_time_of(times.ChangeTime);
    details.born = file_time_of(times.CreationTime);
    // Windows keeps owners as security identifiers (above) and access in lists, not as
    // numbers and mode bits.
    details.owner = details.group = details.mode = 0;
    details.device = information.dwVolumeSerialNumber;
    details.inode = file_index_of(information);
    details.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    details.allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    details.links = information.nNumberOfLinks;
    return 0;
}

// windows.h declares a function named OpenFile too: below, "class OpenFile" names ours.
OpenFile::~OpenFile()
{
    if (descriptor_ != no_file_handle)
        CloseHandle(static_cast<HANDLE>(descriptor_));
}

int open_file_to_read(const std::string& path, std::uint64_t expected_device, std::uint64_t expected_inode,
                      class OpenFile& file)
{
    HANDLE handle = nullptr;
    if (const int error = open_keeping_access_time(path, handle))
        return error;
    file.adopt(handle);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return error_from_win32(GetLastError());
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        IsReparseTagNameSurrogate(tag.ReparseTag))
        return ELOOP;
    if (!is_regular(information.dwFileAttributes))
        return ESTALE;
    if (information.dwFileAttributes & content_elsewhere_attributes)
        return content_elsewhere_error;
    if ((expected_device != 0 && information.dwVolumeSerialNumber != expected_device) ||
        (expected_inode != 0 && file_index_of(information) != expected_inode))
        return ESTALE;
    return 0;
}

// An OVERLAPPED that only names a position: on a handle opened for synchronous use, ReadFile
// and WriteFile then read or write there and wait.
static OVERLAPPED position_of(std::uint64_t offset)
{
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

int read_block_at(const class OpenFile& file, std::uint64_t offset, unsigned char* buffer, std::size_t count,
                  std::size_t& read)
{
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(count < most_per_call ? count : most_per_call);
    OVERLAPPED position = position_of(offset);
    if (!ReadFile(static_cast<HANDLE>(file.descriptor()), buffer, wanted, &got, &position)) {
        const DWORD error = GetLastError();
        if (error != ERROR_HANDLE_EOF)
            return error_from_win32(error);
        got = 0;
    }
    read = got;
    return 0;
}

int next_data_stretch(const class OpenFile& file, std::uint64_t from, std::uint64_t size, std::uint64_t& start,
                      std::uint64_t& end)
{
    start = from;
    end = size;
    if (from >= size)
        return 0;
    FILE_ALLOCATED_RANGE_BUFFER asked{};
    asked.FileOffset.QuadPart = static_cast<LONGLONG>(from);
    asked.Length.QuadPart = static_cast<LONGLONG>(size - from);
    FILE_ALLOCATED_RANGE_BUFFER first{};
    DWORD returned = 0;
    // ERROR_MORE_DATA: more stretches follow the first, which is all that is asked for.
    if (!DeviceIoControl(static_cast<HANDLE>(file.descriptor()), FSCTL_QUERY_ALLOCATED_RANGES, &asked, sizeof asked,
                         &first, sizeof first, &returned, nullptr) &&
        GetLastError() != ERROR_MORE_DATA)
        return 0;  // no map on this file system: the rest is read as data
    if (returned < sizeof first) {
        start = size;
        return 0;
    }
    start = std::max<std::uint64_t>(from, static_cast<std::uint64_t>(first.FileOffset.QuadPart));
    end = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(first.FileOffset.QuadPart + first.Length.QuadPart));
    if (start >= size)
        start = size;
    else if (end <= start)
        end = size;
    return 0;
}

int open_copy_folder(const std::string& path, const FolderIdentity* expected, OpenFolder& folder)
{
    HANDLE handle = nullptr;
    constexpr DWORD access = FILE_LIST_DIRECTORY | FILE_ADD_FILE | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    if (const int error = open_path(path, access, own_entry_flags, handle))
        return error;
    OpenFolder opened(handle);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return error_from_win32(GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return ELOOP;
    if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;
    if (expected) {
        FolderIdentity identity;
        if (const int error = identify_folder(opened, identity))
            return error;
        if (!(identity == *expected))
            return ESTALE;
    }
    folder = std::move(opened);
    return 0;
}

int create_copy(const OpenFolder& folder, const std::string& name, class OpenFile& file)
{
    std::wstring wide;
    if (!utf16_from_wtf8(name, wide))
        return name_refused_error;
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(wide.data());
    text.Length = text.MaximumLength = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, 0, static_cast<HANDLE>(folder.descriptor()), nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // FILE_CREATE fails on any entry of that name, a reparse point included: nothing is
    // overwritten and nothing is followed. DELETE: the copy may be renamed or removed.
    const NTSTATUS status =
        NtCreateFile(&handle, GENERIC_WRITE | DELETE | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                     FILE_SHARE_READ, FILE_CREATE,
                     FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (!NT_SUCCESS(status))
        return error_from_status(status);
    file.adopt(handle);
    return 0;
}

int rename_copy(const OpenFolder& folder, class OpenFile& file, const std::string&, const std::string& to)
{
    std::wstring wide;
    if (!utf16_from_wtf8(to, wide))
        return name_refused_error;
    // NtSetInformationFile itself: SetFileInformationByHandle makes the new name a full path
    // from the current folder first, which a rename relative to the folder's handle refuses.
    const std::size_t bytes = sizeof(FILE_RENAME_INFORMATION) + wide.size() * sizeof(wchar_t);
    std::vector<unsigned char> storage(bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(storage.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = static_cast<HANDLE>(folder.descriptor());
    rename->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
    // The name runs on past the structure's one-character array, into the storage sized for it.
    std::memcpy(reinterpret_cast<unsigned char*>(rename) + offsetof(FILE_RENAME_INFORMATION, FileName), wide.data(),
                wide.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(static_cast<HANDLE>(file.descriptor()), &io, rename,
                                                 static_cast<ULONG>(bytes), FileRenameInformation);
    return NT_SUCCESS(status) ? 0 : error_from_status(status);
}

int remove_copy(const OpenFolder&, class OpenFile& file, const std::string&)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(static_cast<HANDLE>(file.descriptor()), FileDispositionInfo, &disposition,
                                    sizeof disposition))
        return error_from_win32(GetLastError());
    return 0;
}

int free_space_in(const OpenFolder& folder, std::uint64_t& bytes)
{
    // The volume's free space is asked by a path, the folder's own as the system names it now.
    std::vector<wchar_t> name(32768);
    const DWORD length = GetFinalPathNameByHandleW(static_cast<HANDLE>(folder.descriptor()), name.data(),
                                                   static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= name.size())
        return error_from_win32(GetLastError());
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(name.data(), &available, nullptr, nullptr))
        return error_from_win32(GetLastError());
    bytes = available.QuadPart;
    return 0;
}

int write_block_at(const class OpenFile& file, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        DWORD written = 0;
        const auto wanted = static_cast<DWORD>(count < most_per_call ? count : most_per_call);
        OVERLAPPED position = position_of(offset);
        if (!WriteFile(static_cast<HANDLE>(file.descriptor()), bytes, wanted, &written, &position))
            return error_from_win32(GetLastError());
        bytes += written;
        offset += written;
        count -= written;
    }
    return 0;
}

int prepare_sparse_copy(const class OpenFile& file)
{
    // Refused where the file system keeps no holes (FAT): the copy is then written whole.
    DWORD returned = 0;
    DeviceIoControl(static_cast<HANDLE>(file.descriptor()), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned,
                    nullptr);
    return 0;
}

int set_file_size(const class OpenFile& file, std::uint64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(static_cast<HANDLE>(file.descriptor()), FileEndOfFileInfo, &end, sizeof end))
        return error_from_win32(GetLastError());
    return 0;
}

int file_size_at(const std::string& path, std::uint64_t& size)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (const int error = information_at(path, FILE_FLAG_BACKUP_SEMANTICS, information))
        return error;
    size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return 0;
}

std::string absolute_path(const std::string& path)
{
    std::wstring given;
    if (path.empty() || !utf16_from_wtf8(path, given) || given.rfind(L"\\\\?\\", 0) == 0)
        return path;
    // Windows' own idea of the absolute form: the drive or share added, "." and ".." taken
    // out and "/" turned into "\" as every call on the path would do; the names themselves
    // are left as they are.
    const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(given.c_str(), needed, &full[0], nullptr);
    if (length == 0 || length >= needed)
        return path;
    full.resize(length);
    return wtf8_from_utf16(full);
}

bool is_regular_file_at(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION information{};
    return information_at(path, FILE_FLAG_BACKUP_SEMANTICS, information) == 0 &&
           is_regular(information.dwFileAttributes);
}

std::string host_name()
{
    for (const COMPUTER_NAME_FORMAT format : {ComputerNameDnsHostname, ComputerNameNetBIOS}) {
        DWORD length = 0;
        GetComputerNameExW(format, nullptr, &length);
        if (length == 0)
            continue;
        std::wstring name(length, L'\0');
        if (GetComputerNameExW(format, &name[0], &length) && length > 0) {
            name.resize(length);
            return wtf8_from_utf16(name);
        }
    }
    return {};
}

std::string user_name()
{
    DWORD length = 0;
    GetUserNameW(nullptr, &length);
    if (length == 0)
        return {};
    std::wstring name(length, L'\0');
    if (!GetUserNameW(&name[0], &length) || length == 0)
        return {};
    name.resize(length - 1);  // the count includes the terminating null
    return wtf8_from_utf16(name);
}

FileTime now_utc()
{
    // The precise clock exists from Windows 8 on; Windows 7 has only the tick-rate one.
    using ClockReader = void(WINAPI*)(LPFILETIME);
    static const auto precise = reinterpret_cast<ClockReader>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME now{};
    (precise ? precise : &GetSystemTimeAsFileTime)(&now);
    return file_time_of(now);
}
