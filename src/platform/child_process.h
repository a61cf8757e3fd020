// SPDX-License-Identifier: MIT
// A helper program run as a child process, spoken to through its standard input and output
// one line at a time, and ended whenever its parent decides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChildProcess {
    int id = -1;
    int to_child = -1;    // its standard input
    int from_child = -1;  // its standard output
    std::string unread;   // bytes read past the last line handed out
    // Windows only: the process's handle and the job object that bounds and ends it.
    void* process = nullptr;
    void* job = nullptr;
};

// Starts `program` with `arguments`, its address space limited to `memory_limit` bytes. It
// keeps the parent's standard error and no other descriptor, ignores SIGINT and SIGTERM
// (a Ctrl-C reaches the whole process group; the parent decides what stops) and is killed
// when its parent dies. On Windows it runs in a job object that limits its memory and ends
// it with its parent, without a console (no Ctrl+C reaches it). Returns 0 or the system's
// error number.
int start_child(const std::string& program, const std::vector<std::string>& arguments,
                std::uint64_t memory_limit, ChildProcess& child);

// Writes one whole line; 0 or the system's error number (EPIPE once the child is gone).
int write_to_child(ChildProcess& child, const std::string& line);

enum class LineWait { line, timed_out, ended, failed };

// Waits up to `milliseconds` for the next line (handed out without its line feed); ended
// when the child closed its output.
LineWait read_child_line(ChildProcess& child, std::string& line, int milliseconds);

// How a child ended: its exit status, or the signal that ended it.
struct ChildEnd {
    bool by_signal = false;
    int code = 0;
};

// Kills the child, if it still runs, and waits for it a little (0.2 s): a child that the
// kernel cannot end yet is left behind.
ChildEnd kill_child(ChildProcess& child);
// Waits for a child that has closed its output.
ChildEnd wait_for_child(ChildProcess& child);

// The system's name for a signal ("Aborted", "Segmentation fault"); on Windows, for the
// exception status that ended a process ("access violation").
std::string signal_text(int signal);

// Called first by a helper program: on Windows, a crash or an abort ends it at once with
// its status rather than waiting on an error dialog nobody sees; elsewhere nothing.
void prepare_helper_process();

// The helper `name` that belongs to the running program: in the package's helper folder
// beside the program's own (PREFIX/libexec/vadrek/NAME for PREFIX/bin/PROGRAM), else beside
// the program itself, as in the build tree; empty when neither exists.
std::string helper_program_path(const std::string& name);
