// SPDX-License-Identifier: MIT
// Debug mode and the one way lines reach the log files.
#pragma once

#include "text_output.h"

#include <fstream>
#include <locale>
#include <string>

// Debug mode is on only for the exact, case-sensitive build mode "debug".
bool is_debug_mode(const std::string& build_mode);

// Appends one line made of the pieces, in order, to the file `file_path`: open, write, line
// feed (the system's line end), flush, close. Numbers come out as a default-configured stream writes them, whatever
// locale the program has set. A line that cannot be written is lost without notice.
template <typename... Pieces>
void append_log_line(const std::string& file_path, const Pieces&... pieces)
{
    std::ofstream log = open_text_output(file_path, std::ios::out | std::ios::app);
    if (!log)
        return;
    log.imbue(std::locale::classic());
    (log << ... << pieces);
    log << '\n' << std::flush;
}
