// SPDX-License-Identifier: MIT
// The six decision log files: the engine's decisions and failures, one line each.
#pragma once

#include "walk_hooks.h"

#include <string>

// The log files, in the order in which reset empties them.
extern const char* const debug_log_files[6];

// Writes each decision of a scan to its log file in `folder` ("" for the working
// directory), one complete open, write, close per line.
class DecisionLog : public DecisionObserver {
public:
    explicit DecisionLog(std::string folder = {});
    // Empties (creating) the six files, in debug_log_files order.
    void reset() const;
    void on_decision(const Decision& decision) override;

private:
    std::string file_path(const char* file_name) const;
    std::string folder_;
};

// Empties the six log files in the working directory in debug mode; does nothing otherwise.
void reset_debug_logs(const std::string& build_mode);
