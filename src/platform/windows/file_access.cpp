// SPDX-License-Identifier: MIT
// Windows implementation of the engine's file access: NtCreateFile relative to a folder's
// handle (Windows' openat), FILE_OPEN_REPARSE_POINT (its O_NOFOLLOW), listings by handle
// with NtQueryDirectoryFile, and parents reopened by file id.
#include "file_access.h"

#include "file_streams.h"
#include "system_text.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <vector>

extern "C" {
NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PIO_APC_ROUTINE routine, PVOID context,
                                    PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                    FILE_INFORMATION_CLASS information_class, BOOLEAN single_entry,
                                    PUNICODE_STRING file_name, BOOLEAN restart_scan);
}

namespace {

std::atomic<bool> listing_types_masked{false};
std::atomic<std::size_t> listing_limit{0};

constexpr NTSTATUS status_no_more_files = static_cast<NTSTATUS>(0x80000006L);
constexpr NTSTATUS status_no_such_file = static_cast<NTSTATUS>(0xC000000FL);
constexpr NTSTATUS status_access_denied = static_cast<NTSTATUS>(0xC0000022L);
constexpr NTSTATUS status_media_write_protected = static_cast<NTSTATUS>(0xC00000A2L);

constexpr ACCESS_MASK folder_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK file_access = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK query_access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Another program may read, write, rename or delete a file while the scan reads it: the
// scan never stands in anyone's way.
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Synchronous reads, no following of reparse points, and the rights of a backup program
// where the process holds them.
constexpr ULONG relative_options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT;

// The content of these lives elsewhere (a cloud provider, tape): opening or reading it
// fetches it.
constexpr ULONG content_elsewhere_attributes = 0x00040000 /* FILE_ATTRIBUTE_RECALL_ON_OPEN */ |
                                               0x00400000 /* FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS */ |
                                               FILE_ATTRIBUTE_OFFLINE;

// Reparse tags of entries that are no files to read: Unix sockets and the pipes and devices
// of the Linux subsystem.
constexpr ULONG special_reparse_tags[] = {0x80000023, 0x80000024, 0x80000025, 0x80000026};

EntryType type_of_attributes(ULONG attributes, ULONG reparse_tag)
{
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Symbolic links, junctions and mount points name another entry: never followed.
        if (IsReparseTagNameSurrogate(reparse_tag))
            return EntryType::link;
        for (const ULONG special : special_reparse_tags)
            if (reparse_tag == special)
                return EntryType::other;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryType::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return EntryType::other;
    return EntryType::regular_file;
}

HANDLE native(const OpenFolder& folder)
{
    return static_cast<HANDLE>(folder.descriptor());
}

NTSTATUS open_relative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE& handle)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, 0, root, nullptr);
    IO_STATUS_BLOCK io{};
    return NtCreateFile(&handle, access, &attributes, &io, nullptr, 0, share_all, FILE_OPEN, options, nullptr, 0);
}

// Asks for the right to write attributes too, so that the handle can be told to leave the
// last-access time alone; where that right is refused (read-only media, the process may not
// write), the open is made without it and the time is the system's to keep.
NTSTATUS open_keeping_access_time(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options,
                                  HANDLE& handle)
{
    NTSTATUS status = open_relative(root, name, access | FILE_WRITE_ATTRIBUTES, options, handle);
    if (status == status_access_denied || status == status_media_write_protected)
        return open_relative(root, name, access, options, handle);
    if (NT_SUCCESS(status)) {
        // A last-access time of -1 tells the system not to update it for this handle.
        const FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
        SetFileTime(handle, nullptr, &keep, nullptr);
    }
    return status;
}

int wide_name(const std::string& name, std::wstring& wide)
{
    // A name the system's strings cannot hold is refused here rather than cut.
    if (!utf16_from_wtf8(name, wide) || wide.size() > 32767)
        return name_refused_error;
    return 0;
}

ULONG reparse_tag_of(HANDLE handle, ULONG attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return 0;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ? tag.ReparseTag : 0;
}

int facts_of_handle(HANDLE handle, EntryFacts& facts)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return error_from_win32(GetLastError());
    const ULONG attributes = information.dwFileAttributes;
    facts.type = type_of_attributes(attributes, reparse_tag_of(handle, attributes));
    facts.size = facts.type == EntryType::regular_file
                     ? (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow
                     : 0;
    const UnixTime modified = unix_time_of_ticks(
        (static_cast<std::int64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) | information.ftLastWriteTime.dwLowDateTime);
    facts.modified = modified.seconds;
    facts.modified_nanoseconds = modified.nanoseconds;
    facts.device = information.dwVolumeSerialNumber;
    facts.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    facts.owner = 0;
    facts.content_elsewhere = (attributes & content_elsewhere_attributes) != 0;
    return 0;
}

int read_prefix(HANDLE handle, unsigned char* buffer, std::size_t count, std::size_t& read)
{
    read = 0;
    while (read < count) {
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(count - read);
        if (!ReadFile(handle, buffer + read, wanted, &got, nullptr)) {
            // A range locked by another program is told: its bytes were not read.
            const DWORD error = GetLastError();
            return error == ERROR_LOCK_VIOLATION ? range_locked_error : 0;
        }
        if (got == 0)
            break;
        read += got;
    }
    return 0;
}

}  // namespace

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept
{
    if (this != &other) {
        close();
        descriptor_ = other.descriptor_;
        other.descriptor_ = no_folder_handle;
    }
    return *this;
}

void OpenFolder::close()
{
    if (descriptor_ != no_folder_handle)
        NtClose(static_cast<HANDLE>(descriptor_));
    descriptor_ = no_folder_handle;
}

bool is_path_separator(char byte)
{
    return byte == '\\' || byte == '/';
}

int open_chosen_folder(const std::string& path, OpenFolder& folder)
{
    std::wstring wide;
    if (const int error = long_path(path, wide))
        return error;
    // The chosen folder may be reached through a link: it is opened by its path.
    auto open = [&](DWORD access) {
        return CreateFileW(wide.c_str(), access, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    HANDLE handle = open(folder_access | FILE_WRITE_ATTRIBUTES);
    if (handle != INVALID_HANDLE_VALUE) {
        const FILETIME keep{0xFFFFFFFF, 0xFFFFFFFF};
        SetFileTime(handle, nullptr, &keep, nullptr);
    } else if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_WRITE_PROTECT) {
        handle = open(folder_access);
    }
    if (handle == INVALID_HANDLE_VALUE)
        return error_from_win32(GetLastError());
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        return ENOTDIR;
    }
    folder = OpenFolder(handle);
    return 0;
}

int open_subfolder(const OpenFolder& parent, const std::string& name, OpenFolder& folder)
{
    std::wstring wide;
    if (const int error = wide_name(name, wide))
        return error;
    HANDLE handle = nullptr;
    const NTSTATUS status =
        open_keeping_access_time(native(parent), wide, folder_access, relative_options | FILE_DIRECTORY_FILE, handle);
    if (!NT_SUCCESS(status))
        return error_from_status(status);
    OpenFolder opened(handle);
    // The folder opened itself rather than what it points to: a folder that has become a
    // junction or a link since it was listed is refused.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag))
        return ELOOP;
    folder = std::move(opened);
    return 0;
}

int open_parent_folder(const OpenFolder& child, const FolderIdentity& parent_identity, OpenFolder& parent)
{
    if (parent_identity.inode == 0)
        return ESTALE;
    // Windows has no ".." to open from a handle: the parent is opened by its file id, which
    // NtCreateFile takes as the name when the root is any handle on the same volume.
    const auto id = static_cast<LONGLONG>(parent_identity.inode);
    const std::wstring id_name(reinterpret_cast<const wchar_t*>(&id), sizeof id / sizeof(wchar_t));
    HANDLE handle = nullptr;
    const NTSTATUS status = open_keeping_access_time(native(child), id_name, folder_access,
                                                     relative_options | FILE_DIRECTORY_FILE | FILE_OPEN_BY_FILE_ID, handle);
    if (!NT_SUCCESS(status))
        return error_from_status(status);
    parent = OpenFolder(handle);
    return 0;
}

int identify_folder(const OpenFolder& folder, FolderIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(native(folder), &information))
        return error_from_win32(GetLastError());
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return 0;
}

int query_entry(const OpenFolder& folder, const std::string& name, EntryFacts& facts)
{
    std::wstring wide;
    if (const int error = wide_name(name, wide))
        return error;
    HANDLE handle = nullptr;
    const NTSTATUS status = open_relative(native(folder), wide, query_access, relative_options, handle);
    if (!NT_SUCCESS(status))
        return error_from_status(status);
    const int error = facts_of_handle(handle, facts);
    NtClose(handle);
    return error;
}

int look_up_link_target(const OpenFolder& folder, const std::string& name)
{
    std::wstring wide;
    if (const int error = wide_name(name, wide))
        return error;
    HANDLE handle = nullptr;
    const NTSTATUS status = open_relative(native(folder), wide, query_access,
                                          FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, handle);
    if (!NT_SUCCESS(status))
        return error_from_status(status);
    NtClose(handle);
    return 0;
}

int read_file_head(const OpenFolder& folder, const std::string& name, const EntryFacts& expected,
                   unsigned char* buffer, std::size_t count, std::size_t& read)
{
    read = 0;
    if (expected.content_elsewhere)
        return content_elsewhere_error;
    std::wstring wide;
    if (const int error = wide_name(name, wide))
        return error;
    HANDLE handle = nullptr;
    const NTSTATUS status = open_keeping_access_time(
        native(folder), wide, file_access, relative_options | FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, handle);
    if (!NT_SUCCESS(status))
        return error_from_status(status);
    EntryFacts now;
    int outcome = facts_of_handle(handle, now);
    if (outcome == 0 && now.type == EntryType::link)
        outcome = ELOOP;
    else if (outcome == 0 && (now.type != EntryType::regular_file || (expected.inode != 0 && now.inode != expected.inode)))
        outcome = ESTALE;
    else if (outcome == 0 && now.content_elsewhere)
        outcome = content_elsewhere_error;
    else if (outcome == 0)
        outcome = read_prefix(handle, buffer, count, read);
    NtClose(handle);
    return outcome;
}

int read_file_head_at(const std::string& path, unsigned char* buffer, std::size_t count, std::size_t& read)
{
    read = 0;
    std::wstring wide;
    if (const int error = long_path(path, wide))
        return error;
    const HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return error_from_win32(GetLastError());
    read_prefix(handle, buffer, count, read);
    CloseHandle(handle);
    return 0;
}

std::size_t open_listing_budget()
{
    // Windows gives a process millions of handles; the budget bounds the walk's own use.
    constexpr std::size_t most_listings = 64;
    const std::size_t lowered = listing_limit.load(std::memory_order_relaxed);
    return lowered > 0 && lowered < most_listings ? lowered : most_listings;
}

void limit_open_listings(std::size_t most)
{
    listing_limit.store(most, std::memory_order_relaxed);
}

std::string describe_system_error(int error)
{
    return text_of_error(error);
}

// --- listings -----------------------------------------------------------------------------

namespace {

constexpr std::size_t listing_block_size = 65536;

bool is_dot_or_dot_dot(const wchar_t* name, std::size_t length)
{
    return (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
}

// The named streams of the file `file` as entries after it: its facts with each stream's
// size. A file whose streams cannot be listed (gone, refused) is left to the open of the file
// itself to tell.
void queue_streams(HANDLE folder, StreamLister list_streams, const std::wstring& name, const ListingEntry& file,
                   std::vector<ListingEntry>& entries)
{
    entries.clear();
    std::vector<NamedStream> streams;
    if (list_streams(folder, name, streams) != 0)
        return;
    for (const NamedStream& stream : streams) {
        ListingEntry entry;
        entry.name = file.name + ":" + wtf8_from_utf16(stream.name);
        entry.type = EntryType::regular_file;
        entry.facts_known = file.facts_known;
        entry.facts = file.facts;
        entry.facts.type = EntryType::regular_file;
        entry.facts.size = stream.size;
        entries.push_back(std::move(entry));
    }
}

}  // namespace

// The listing reads the folder's records in large blocks through its handle; each record
// carries the entry's size, times, attributes and file id, so a file costs no open of its own
// until its first bytes are read.
struct FolderListing::State {
    explicit State(HANDLE handle) : folder(handle), list_streams(stream_lister_for(handle)) {}
    HANDLE folder;
    // Each regular file's named streams follow it as entries "FILE:STREAM" of their own,
    // opened later by that name relative to the folder like any file.
    StreamLister list_streams;
    std::vector<ListingEntry> streams;  // of the last file, still to be handed out
    std::size_t next_stream = 0;
    // FILE_ID_BOTH_DIR_INFORMATION records are 8-byte aligned within the block.
    std::unique_ptr<LONGLONG[]> block{new LONGLONG[listing_block_size / sizeof(LONGLONG)]};
    std::size_t position = 0;
    bool block_held = false;
    bool restart = true;
    bool ended = false;
};

FolderListing::FolderListing(const OpenFolder& folder) : state_(new State(native(folder))) {}

FolderListing::~FolderListing() = default;

int FolderListing::next(ListingEntry& entry, bool& ended)
{
    State& state = *state_;
    if (state.next_stream < state.streams.size()) {
        entry = std::move(state.streams[state.next_stream++]);
        ended = false;
        return 0;
    }
    for (;;) {
        if (!state.block_held) {
            if (state.ended) {
                ended = true;
                return 0;
            }
            IO_STATUS_BLOCK io{};
            const NTSTATUS status =
                NtQueryDirectoryFile(state.folder, nullptr, nullptr, nullptr, &io, state.block.get(),
                                     listing_block_size, FileIdBothDirectoryInformation, FALSE, nullptr,
                                     state.restart ? TRUE : FALSE);
            state.restart = false;
            if (status == status_no_more_files || status == status_no_such_file) {
                state.ended = true;
                continue;
            }
            if (!NT_SUCCESS(status))
                return error_from_status(status);
            state.position = 0;
            state.block_held = true;
        }
        const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(
            reinterpret_cast<const char*>(state.block.get()) + state.position);
        if (record->NextEntryOffset == 0)
            state.block_held = false;
        else
            state.position += record->NextEntryOffset;
        const std::size_t length = record->FileNameLength / sizeof(wchar_t);
        if (is_dot_or_dot_dot(record->FileName, length))
            continue;
        entry.name = wtf8_from_utf16(record->FileName, length);
        if (listing_types_masked.load(std::memory_order_relaxed)) {
            entry.type = EntryType::unknown;
            entry.facts_known = false;
        } else {
            const ULONG attributes = record->FileAttributes;
            // For a reparse point the listing gives its tag where extended attributes would be.
            entry.type = type_of_attributes(attributes, record->EaSize);
            entry.facts_known = true;
            EntryFacts& facts = entry.facts;
            facts.type = entry.type;
            facts.size = entry.type == EntryType::regular_file ? static_cast<std::uint64_t>(record->EndOfFile.QuadPart) : 0;
            const UnixTime modified = unix_time_of_ticks(record->LastWriteTime.QuadPart);
            facts.modified = modified.seconds;
            facts.modified_nanoseconds = modified.nanoseconds;
            facts.device = 0;
            facts.inode = static_cast<std::uint64_t>(record->FileId.QuadPart);
            facts.owner = 0;
            facts.content_elsewhere = (attributes & content_elsewhere_attributes) != 0;
        }
        if (state.list_streams && entry.type != EntryType::folder && entry.type != EntryType::link &&
            !(entry.facts_known && entry.facts.content_elsewhere))
            queue_streams(state.folder, state.list_streams, std::wstring(record->FileName, length), entry,
                          state.streams);
        state.next_stream = 0;
        ended = false;
        return 0;
    }
}

std::uint64_t waits_of_this_thread()
{
    // Windows counts no waits per thread; the time the thread has lived without running
    // stands in for them, in milliseconds: it grows only while the thread waits (or others
    // hold the processors).
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const std::uint64_t alive = ticks(now) - ticks(created);
    const std::uint64_t running = ticks(kernel) + ticks(user);
    return alive > running ? (alive - running) / 10000 : 0;
}

void mask_listing_types(bool masked)
{
    listing_types_masked.store(masked, std::memory_order_relaxed);
}

void start_threads_without_signals(const std::function<void()>& start)
{
    // Windows sends no signals to a thread: Ctrl-C runs its handler on a thread of its own.
    start();
}
