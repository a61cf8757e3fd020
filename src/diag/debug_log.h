// Debug mode: the six log files in the working directory and the one way lines reach them.
#pragma once

#include <fstream>
#include <locale>
#include <string>

// Debug mode is on only for the exact, case-sensitive build mode "debug".
bool is_debug_mode(const std::string& build_mode);

// The log files, in the order in which reset_debug_logs empties them.
extern const char* const debug_log_files[6];

// Empties the six log files (creating them) in debug mode; does nothing otherwise.
void reset_debug_logs(const std::string& build_mode);

// Appends one line made of the pieces, in order, to a file named relative to the working
// directory: open, write, line feed, flush, close. Numbers come out as a default-configured
// stream writes them, whatever locale the program has set. A line that cannot be written
// is lost without notice. Callers test for debug mode themselves.
template <typename... Pieces>
void append_log_line(const char* file_name, const Pieces&... pieces)
{
    std::ofstream log(file_name, std::ios::out | std::ios::app);
    if (!log)
        return;
    log.imbue(std::locale::classic());
    (log << ... << pieces);
    log << '\n' << std::flush;
}
