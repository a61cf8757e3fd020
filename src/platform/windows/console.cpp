// SPDX-License-Identifier: MIT
// The console side of vadrek-scan on Windows: console control events as stop signals, raw
// writes to the standard handles, the console's width, and the program's own folder.
//
// Control events and the statuses they end the scan with (128 plus the signal's number, as
// a POSIX shell reports a signal):
//   Ctrl+C                                    SIGINT    130
//   Ctrl+Break                                SIGBREAK  149
//   console closed, log-off, shut-down        SIGTERM   143
#include "console.h"

#include "system_text.h"

#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <csignal>

namespace {

volatile LONG requested_stop = 0;
HANDLE main_thread = nullptr;

BOOL WINAPI note_stop(DWORD event)
{
    LONG signal = 0;
    switch (event) {
    case CTRL_C_EVENT: signal = SIGINT; break;
    case CTRL_BREAK_EVENT: signal = SIGBREAK; break;
    default: signal = SIGTERM; break;
    }
    InterlockedCompareExchange(&requested_stop, signal, 0);
    // A write that waits on a reader who does not read is broken off, so that the stop is
    // at once (the event comes on a thread of its own).
    if (main_thread)
        CancelSynchronousIo(main_thread);
    return TRUE;
}

HANDLE handle_of(int descriptor)
{
    return GetStdHandle(descriptor == standard_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console shows text, not bytes: what goes there is written as UTF-16, so that names show
// whatever the console's code page. Files and pipes get the bytes exactly.
WriteOutcome write_to_console(HANDLE console, const std::string& bytes, int& error)
{
    std::wstring wide;
    if (!utf16_from_wtf8(bytes, wide)) {
        wide.clear();
        for (const char byte : bytes)
            wide += static_cast<unsigned char>(byte) < 0x80 ? static_cast<wchar_t>(byte) : L'?';
    }
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr)) {
            error = error_from_win32(GetLastError());
            return WriteOutcome::failed;
        }
        done += written;
    }
    return WriteOutcome::written;
}

}  // namespace

std::vector<std::string> program_arguments(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!wide)
        return arguments;
    for (int at = 0; at < count; ++at)
        arguments.push_back(wtf8_from_utf16(wide[at], wcslen(wide[at])));
    LocalFree(wide);
    return arguments;
}

void install_stop_signals()
{
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(note_stop, TRUE);
    // The progress line redraws itself with a carriage return and an erase-to-end-of-line
    // sequence, which a console takes once asked to (Windows 10 and later).
    const HANDLE error_handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (is_console(error_handle) && GetConsoleMode(error_handle, &mode))
        SetConsoleMode(error_handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int stop_signal()
{
    return static_cast<int>(requested_stop);
}

void end_by_signal(int signal)
{
    ExitProcess(static_cast<UINT>(128 + signal));
}

bool is_terminal(int descriptor)
{
    return is_console(handle_of(descriptor));
}

int terminal_columns(int descriptor)
{
    CONSOLE_SCREEN_BUFFER_INFO information{};
    if (!GetConsoleScreenBufferInfo(handle_of(descriptor), &information))
        return 0;
    return information.srWindow.Right - information.srWindow.Left + 1;
}

WriteOutcome write_all(int descriptor, const std::string& bytes, int& error)
{
    const HANDLE handle = handle_of(descriptor);
    if (is_console(handle))
        return write_to_console(handle, bytes, error);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
            done += written;
            continue;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_OPERATION_ABORTED && requested_stop != 0)
            return WriteOutcome::stopped;
        error = error_from_win32(code);
        // The pipe's reader has gone: closing (ERROR_NO_DATA), closed (ERROR_BROKEN_PIPE), or
        // disconnected, as Wine reports a pipe whose other end was closed.
        const bool reader_gone = code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
        return reader_gone ? WriteOutcome::reader_gone : WriteOutcome::failed;
    }
    return WriteOutcome::written;
}

bool writable_now(int descriptor)
{
    const HANDLE handle = handle_of(descriptor);
    if (GetFileType(handle) != FILE_TYPE_PIPE)
        return true;
    // A pipe takes a write without waiting while its buffer has room for it.
    struct PipeLocalInformation {
        ULONG type, configuration, most_instances, instances, inbound_quota, readable, outbound_quota,
            write_quota_available, state, end;
    } pipe{};
    IO_STATUS_BLOCK io{};
    constexpr auto pipe_local_information = static_cast<FILE_INFORMATION_CLASS>(24);
    if (!NT_SUCCESS(NtQueryInformationFile(handle, &io, &pipe, sizeof pipe, pipe_local_information)))
        return false;
    const ULONG quota = pipe.outbound_quota > pipe.inbound_quota ? pipe.outbound_quota : pipe.inbound_quota;
    return pipe.write_quota_available >= 4096 || (pipe.write_quota_available > 0 && pipe.write_quota_available == quota);
}

int writable_folder_error(const std::string& path)
{
    std::wstring wide;
    if (!utf16_from_wtf8(path, wide))
        return error_from_win32(ERROR_INVALID_NAME);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return error_from_win32(GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;
    // Windows tells whether a file may be made there only by making one.
    wchar_t probe[MAX_PATH];
    if (wide.size() + 14 >= MAX_PATH || !GetTempFileNameW(wide.c_str(), L"vdk", 0, probe))
        return wide.size() + 14 >= MAX_PATH ? 0 : error_from_win32(GetLastError());
    DeleteFileW(probe);
    return 0;
}

double monotonic_seconds()
{
    LARGE_INTEGER frequency{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string error_text(int error)
{
    return text_of_error(error);
}

std::string program_data_file(const std::string& name)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return name;
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t folder_end = path.find_last_of(L"\\/");
    path.resize(folder_end == std::wstring::npos ? 0 : folder_end + 1);
    return wtf8_from_utf16(path) + name;
}

int read_whole_file(const std::string& path, std::string& bytes)
{
    std::wstring wide;
    if (!utf16_from_wtf8(path, wide))
        return error_from_win32(ERROR_INVALID_NAME);
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return error_from_win32(GetLastError());
    bytes.clear();
    char block[65536];
    DWORD got = 0;
    int error = 0;
    for (;;) {
        if (!ReadFile(handle, block, sizeof block, &got, nullptr)) {
            error = error_from_win32(GetLastError());
            break;
        }
        if (got == 0)
            break;
        bytes.append(block, got);
    }
    CloseHandle(handle);
    return error;
}
