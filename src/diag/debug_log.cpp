// Debug mode test and the reset of the log files.
#include "debug_log.h"

const char* const debug_log_files[6] = {
    "random.txt", "modulo.txt", "header.txt", "chi.txt", "exceptions.txt", "report.txt",
};

bool is_debug_mode(const std::string& build_mode)
{
    return build_mode == "debug";
}

void reset_debug_logs(const std::string& build_mode)
{
    if (!is_debug_mode(build_mode))
        return;
    for (const char* file_name : debug_log_files)
        std::ofstream(file_name, std::ios::out | std::ios::trunc);
}
