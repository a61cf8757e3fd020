// SPDX-License-Identifier: MIT
// Named data streams by NtQueryInformationFile(FileStreamInformation) on a handle opened
// relative to the folder's, as the walk reaches every entry.
#include "file_streams.h"

#include "system_text.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace {

std::atomic<StreamLister> test_lister{nullptr};

constexpr NTSTATUS status_buffer_overflow = static_cast<NTSTATUS>(0x80000005L);
constexpr NTSTATUS status_buffer_too_small = static_cast<NTSTATUS>(0xC0000023L);
constexpr FILE_INFORMATION_CLASS file_stream_information = static_cast<FILE_INFORMATION_CLASS>(22);
// A file's stream list is read whole into a buffer that grows up to this bound; a list
// longer than that (forged, or a million streams) is cut there.
constexpr ULONG first_buffer_bytes = 4096;
constexpr ULONG most_buffer_bytes = 1u << 20;

// FILE_STREAM_INFORMATION, which the user-mode headers leave out.
struct StreamRecord {
    ULONG next_entry_offset;
    ULONG name_bytes;
    LARGE_INTEGER size;
    LARGE_INTEGER allocation_size;
    WCHAR name[1];
};

const wchar_t data_suffix[] = L":$DATA";
constexpr std::size_t data_suffix_length = sizeof data_suffix / sizeof(wchar_t) - 1;

// ":NAME:$DATA" to NAME; false for the main stream ("::$DATA") and for streams of other types.
bool data_stream_name(const wchar_t* text, std::size_t length, std::wstring& name)
{
    if (length < 1 + data_suffix_length || text[0] != L':')
        return false;
    if (std::wstring(text + length - data_suffix_length, data_suffix_length) != data_suffix)
        return false;
    name.assign(text + 1, length - 1 - data_suffix_length);
    return !name.empty();
}

NTSTATUS open_for_query(HANDLE folder, const std::wstring& name, HANDLE& handle)
{
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, 0, folder, nullptr);
    IO_STATUS_BLOCK io{};
    return NtCreateFile(&handle, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                        FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                            FILE_NON_DIRECTORY_FILE,
                        nullptr, 0);
}

}  // namespace

int list_named_streams(void* folder, const std::wstring& name, std::vector<NamedStream>& streams)
{
    streams.clear();
    if (name.size() > 32767)
        return name_refused_error;
    HANDLE handle = nullptr;
    NTSTATUS status = open_for_query(static_cast<HANDLE>(folder), name, handle);
    if (!NT_SUCCESS(status))
        return error_from_status(status);
    std::unique_ptr<LONGLONG[]> buffer;
    ULONG buffer_bytes = first_buffer_bytes;
    IO_STATUS_BLOCK io{};
    for (;;) {
        buffer.reset(new LONGLONG[buffer_bytes / sizeof(LONGLONG)]);
        status = NtQueryInformationFile(handle, &io, buffer.get(), buffer_bytes, file_stream_information);
        if ((status != status_buffer_overflow && status != status_buffer_too_small) || buffer_bytes >= most_buffer_bytes)
            break;
        buffer_bytes *= 2;
    }
    NtClose(handle);
    if (!NT_SUCCESS(status) && status != status_buffer_overflow)
        return error_from_status(status);
    // Each record's offsets come from the system; they are checked against the bytes it filled.
    const std::size_t filled = std::min<std::size_t>(io.Information, buffer_bytes);
    const char* base = reinterpret_cast<const char*>(buffer.get());
    std::size_t position = 0;
    while (filled > 0 && position + offsetof(StreamRecord, name) <= filled) {
        const auto* record = reinterpret_cast<const StreamRecord*>(base + position);
        if (position + offsetof(StreamRecord, name) + record->name_bytes > filled)
            break;
        std::wstring stream;
        if (data_stream_name(record->name, record->name_bytes / sizeof(wchar_t), stream))
            streams.push_back(NamedStream{stream, static_cast<std::uint64_t>(record->size.QuadPart)});
        if (record->next_entry_offset == 0)
            break;
        position += record->next_entry_offset;
    }
    return 0;
}

StreamLister stream_lister_for(void* folder)
{
    if (const StreamLister lister = test_lister.load())
        return lister;
    DWORD flags = 0;
    if (!GetVolumeInformationByHandleW(static_cast<HANDLE>(folder), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return nullptr;
    return (flags & FILE_NAMED_STREAMS) ? list_named_streams : nullptr;
}

void set_stream_lister(StreamLister lister)
{
    test_lister.store(lister);
}
