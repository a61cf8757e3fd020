// SPDX-License-Identifier: MIT
// Child processes by CreateProcessW, spoken to through two anonymous pipes, each in a job
// object that limits its memory and ends it when its parent's handle closes.
#include "child_process.h"

#include "system_text.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr DWORD pipe_bytes = 65536;
constexpr DWORD poll_step_milliseconds = 2;
constexpr DWORD kill_wait_milliseconds = 200;
// The status a child ended by its parent is given: no program's own status looks like it.
constexpr DWORD ended_by_parent = 0xE0000001;
// Statuses of this severity are exceptions (NTSTATUS errors), a process's "signals".
constexpr DWORD exception_severity = 0xC0000000;
// What an abort ends a process with on Windows (a fail-fast exit).
constexpr DWORD status_abort = 0xC0000409;

struct StatusText {
    DWORD status;
    const char* text;
};
const StatusText status_texts[] = {
    {0xC0000005, "access violation"},
    {0xC00000FD, "stack overflow"},
    {status_abort, "Aborted"},
    {0xC0000017, "out of memory"},
    {0xC000012D, "out of memory"},
    {0xC000001D, "illegal instruction"},
    {0xC0000094, "integer division by zero"},
    {0xC0000420, "assertion failure"},
    {ended_by_parent, "Killed"},
};

HANDLE handle_of(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

void close_handle(void*& handle)
{
    if (handle)
        CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
}

void close_descriptor(int& descriptor)
{
    if (descriptor >= 0)
        _close(descriptor);
    descriptor = -1;
}

void release(ChildProcess& child)
{
    close_descriptor(child.to_child);
    close_descriptor(child.from_child);
    close_handle(child.process);
    close_handle(child.job);  // ends whatever is left of it: the job kills on close
    child.id = -1;
}

ChildEnd end_of(DWORD status)
{
    ChildEnd end;
    end.by_signal = status >= exception_severity;
    end.code = static_cast<int>(status);
    return end;
}

// One argument as the C runtime's parser reads it back: quoted, with backslashes doubled
// only where they precede a quote.
void append_quoted(std::wstring& line, const std::wstring& argument)
{
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += character;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Makes the job that bounds the child: its committed memory, its end with the parent's
// handle, and no error dialog for its unhandled exceptions.
HANDLE make_job(std::uint64_t memory_limit)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(std::min<std::uint64_t>(memory_limit, SIZE_MAX));
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const DWORD error = GetLastError();
        CloseHandle(job);
        SetLastError(error);
        return nullptr;
    }
    return job;
}

// The child's ends of the pipes and a copy of standard error are the only handles it
// inherits (the attribute list names them), so that no other child started at the same
// moment by another thread receives them.
int launch(const std::wstring& program, std::wstring& command_line, HANDLE input, HANDLE output, HANDLE job,
           PROCESS_INFORMATION& started)
{
    HANDLE error_copy = nullptr;
    const HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
    if (standard_error && standard_error != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), standard_error, GetCurrentProcess(), &error_copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    HANDLE inherited[3] = {input, output, error_copy};
    const DWORD inherited_count = error_copy ? 3 : 2;
    SIZE_T attributes_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributes_size);
    std::string attributes_memory(attributes_size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(&attributes_memory[0]);
    int error = 0;
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributes_size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
        error = error_from_win32(GetLastError());
    } else {
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = input;
        startup.StartupInfo.hStdOutput = output;
        startup.StartupInfo.hStdError = error_copy;
        startup.lpAttributeList = attributes;
        // Suspended until it is in its job; detached, so that no console event reaches it.
        const DWORD flags = CREATE_SUSPENDED | DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT |
                            CREATE_UNICODE_ENVIRONMENT;
        if (!CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                            &startup.StartupInfo, &started)) {
            error = error_from_win32(GetLastError());
        } else if (!AssignProcessToJobObject(job, started.hProcess)) {
            error = error_from_win32(GetLastError());
            TerminateProcess(started.hProcess, ended_by_parent);
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
        } else {
            ResumeThread(started.hThread);
            CloseHandle(started.hThread);
        }
        DeleteProcThreadAttributeList(attributes);
    }
    if (error_copy)
        CloseHandle(error_copy);
    return error;
}

std::string folder_of(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return wtf8_from_utf16(slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash));
}

}  // namespace

int start_child(const std::string& program, const std::vector<std::string>& arguments,
                std::uint64_t memory_limit, ChildProcess& child)
{
    std::wstring wide_program;
    if (!utf16_from_wtf8(program, wide_program))
        return name_refused_error;
    std::wstring command_line;
    append_quoted(command_line, wide_program);
    for (const std::string& argument : arguments) {
        std::wstring wide;
        if (!utf16_from_wtf8(argument, wide))
            return name_refused_error;
        command_line += L' ';
        append_quoted(command_line, wide);
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE input_read = nullptr, input_write = nullptr, output_read = nullptr, output_write = nullptr;
    if (!CreatePipe(&input_read, &input_write, &inheritable, pipe_bytes))
        return error_from_win32(GetLastError());
    if (!CreatePipe(&output_read, &output_write, &inheritable, pipe_bytes)) {
        const int error = error_from_win32(GetLastError());
        CloseHandle(input_read);
        CloseHandle(input_write);
        return error;
    }
    // The parent's ends stay in the parent.
    SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);

    int error = 0;
    PROCESS_INFORMATION started{};
    HANDLE job = make_job(memory_limit);
    if (!job)
        error = error_from_win32(GetLastError());
    else
        error = launch(wide_program, command_line, input_read, output_write, job, started);
    CloseHandle(input_read);
    CloseHandle(output_write);
    if (error != 0) {
        CloseHandle(input_write);
        CloseHandle(output_read);
        if (job)
            CloseHandle(job);
        return error;
    }
    child.id = static_cast<int>(started.dwProcessId);
    child.process = started.hProcess;
    child.job = job;
    child.to_child = _open_osfhandle(reinterpret_cast<intptr_t>(input_write), _O_WRONLY | _O_BINARY);
    child.from_child = _open_osfhandle(reinterpret_cast<intptr_t>(output_read), _O_RDONLY | _O_BINARY);
    child.unread.clear();
    if (child.to_child < 0 || child.from_child < 0) {
        if (child.to_child < 0)
            CloseHandle(input_write);
        if (child.from_child < 0)
            CloseHandle(output_read);
        release(child);
        return EMFILE;
    }
    return 0;
}

int write_to_child(ChildProcess& child, const std::string& line)
{
    std::size_t done = 0;
    while (done < line.size()) {
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(line.size() - done, pipe_bytes));
        if (!WriteFile(handle_of(child.to_child), line.data() + done, wanted, &written, nullptr)) {
            const DWORD code = GetLastError();
            return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA ? EPIPE : error_from_win32(code);
        }
        done += written;
    }
    return 0;
}

// An anonymous pipe cannot be waited on: the wait looks at it every few milliseconds.
LineWait read_child_line(ChildProcess& child, std::string& line, int milliseconds)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(milliseconds, 0));
    for (;;) {
        const std::size_t end = child.unread.find('\n');
        if (end != std::string::npos) {
            line.assign(child.unread, 0, end);
            child.unread.erase(0, end + 1);
            return LineWait::line;
        }
        const HANDLE pipe = handle_of(child.from_child);
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? LineWait::ended : LineWait::failed;
        if (available == 0) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline)
                return LineWait::timed_out;
            Sleep(static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, poll_step_milliseconds)));
            continue;
        }
        char buffer[65536];
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? LineWait::ended : LineWait::failed;
        child.unread.append(buffer, read);
    }
}

ChildEnd kill_child(ChildProcess& child)
{
    if (!child.process)
        return {};
    TerminateJobObject(static_cast<HANDLE>(child.job), ended_by_parent);
    DWORD status = ended_by_parent;
    // A child inside a read that a file system's server never answers may take its time
    // to end: it is left to the job, which ends it when its handle closes.
    if (WaitForSingleObject(static_cast<HANDLE>(child.process), kill_wait_milliseconds) == WAIT_OBJECT_0)
        GetExitCodeProcess(static_cast<HANDLE>(child.process), &status);
    release(child);
    return end_of(status);
}

ChildEnd wait_for_child(ChildProcess& child)
{
    if (!child.process)
        return {};
    DWORD status = 0;
    if (WaitForSingleObject(static_cast<HANDLE>(child.process), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(static_cast<HANDLE>(child.process), &status)) {
        release(child);
        return ChildEnd{false, -1};
    }
    release(child);
    return end_of(status);
}

std::string signal_text(int signal)
{
    const auto status = static_cast<DWORD>(signal);
    for (const StatusText& known : status_texts)
        if (known.status == status)
            return known.text;
    char text[32];
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(status));
    return text;
}

void prepare_helper_process()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // The C runtime's abort ends with status 3, which the walker gives to an exhausted
    // memory: an abort ends as Windows' own fail-fast does instead.
    std::signal(SIGABRT, [](int) { TerminateProcess(GetCurrentProcess(), status_abort); });
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::string helper_program_path(const std::string& name)
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
        if (length == 0)
            return {};
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    const std::string candidate = folder_of(self) + "\\" + name + ".exe";
    std::wstring wide;
    if (!utf16_from_wtf8(candidate, wide))
        return {};
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    return candidate;
}
