// SPDX-License-Identifier: MIT
// The process's side of vadrek-scan: signals, terminals and writing to its standard streams.
// Every system call of the command-line program lives behind this header (posix/, windows/).
#pragma once

#include <string>
#include <vector>

constexpr int standard_output = 1;
constexpr int standard_error = 2;

// The program's arguments as bytes: argv as given on POSIX; on Windows the command line as
// the system holds it (UTF-16), in WTF-8, whatever the console's code page.
std::vector<std::string> program_arguments(int argc, char** argv);

// SIGINT and SIGTERM only note that the scan is to stop (the walk asks stop_signal() once
// per entry); they also break off a write that waits on a reader who does not read.
// SIGPIPE is ignored, so that writing to a closed pipe fails with EPIPE instead of killing
// the process before it has finished its files.
void install_stop_signals();

// The signal that asked the scan to stop, or 0.
int stop_signal();

// Ends the process by `signal` with its default action, so that a shell reports 128 plus
// the signal's number and a script's loop stops as it would for any other program.
[[noreturn]] void end_by_signal(int signal);

bool is_terminal(int descriptor);

// The width of the terminal behind `descriptor`, or 0 when unknown.
int terminal_columns(int descriptor);

enum class WriteOutcome { written, reader_gone, stopped, failed };

// Writes all of `bytes`, going on after partial writes. reader_gone means the other end of
// a pipe was closed; stopped, that a stop signal came while the write waited (a pipe
// takes a record of up to 4096 bytes whole or not at all, so nothing was cut); `error`
// gets the system's error number for failed.
WriteOutcome write_all(int descriptor, const std::string& bytes, int& error);

// Whether a write of up to 4096 bytes to `descriptor` would go through without waiting.
bool writable_now(int descriptor);

// 0 when `path` is a folder that this process may create files in, else the system's
// error number (ENOTDIR for anything that is not a folder).
int writable_folder_error(const std::string& path);

// Seconds on a clock that only moves forward.
double monotonic_seconds();

// The system's text for an error number.
std::string error_text(int error);

// A data file that ships beside the program (Windows: libmagic's database, found from the
// program's own folder), or empty where the system's own copy is used.
std::string program_data_file(const std::string& name);
// Reads the whole file at `path` into `bytes`: 0 or the system's error number.
int read_whole_file(const std::string& path, std::string& bytes);
