// SPDX-License-Identifier: MIT
// Each decision of the engine as the line its log file expects.
#include "decision_log.h"

#include "debug_log.h"
#include "text_output.h"

#include <utility>

const char* const debug_log_files[6] = {
    "random.txt", "modulo.txt", "header.txt", "chi.txt", "exceptions.txt", "report.txt",
};

namespace {

const char* const directory_failure = "boost::filesystem directory exception: ";
const char* const file_failure = "boost::filesystem file exception: ";

}  // namespace

DecisionLog::DecisionLog(std::string folder) : folder_(std::move(folder)) {}

std::string DecisionLog::file_path(const char* file_name) const
{
    if (folder_.empty())
        return file_name;
    if (folder_.back() == '/')
        return folder_ + file_name;
    return folder_ + "/" + file_name;
}

void DecisionLog::reset() const
{
    for (const char* file_name : debug_log_files)
        open_text_output(file_path(file_name), std::ios::out | std::ios::trunc);
}

void DecisionLog::on_decision(const Decision& decision)
{
    const std::string& path = decision.path;
    switch (decision.kind) {
    case DecisionKind::sector_test:
        append_log_line(file_path("modulo.txt"), decision.passed ? "true:\t" : "false:\t", path, "\t",
                        decision.size);
        break;
    case DecisionKind::chi_square_test:
        append_log_line(file_path("chi.txt"), decision.passed ? "Random:\t" : "Nandom:\t", path, "\t",
                        decision.statistic);
        break;
    case DecisionKind::signature_test:
        append_log_line(file_path("header.txt"),
                        decision.signature ? decision.signature->debug_label : "no_header:\t", path);
        break;
    case DecisionKind::chi_square_unreadable:
        append_log_line(file_path("exceptions.txt"), "X2:\tcannot open file:\t", path);
        break;
    case DecisionKind::signature_unreadable:
        append_log_line(file_path("exceptions.txt"), "header:\tcannot open file:\t", path);
        break;
    // A partition of a disk image without a readable file system is a folder that could not
    // be listed: its whole tree is missing.
    case DecisionKind::folder_failed:
    case DecisionKind::partition_unreadable:
        append_log_line(file_path("exceptions.txt"), directory_failure, path);
        break;
    // A file whose size could not be queried, or whose hit could not be told.
    case DecisionKind::file_failed:
        append_log_line(file_path("exceptions.txt"), file_failure, path);
        break;
    // An entry of unknown type that could not be queried, or a link whose target could not be looked up,
    // failed both the step that would have walked it and the one that would have tested it.
    case DecisionKind::entry_failed:
    case DecisionKind::link_unreachable:
        append_log_line(file_path("exceptions.txt"), directory_failure, path);
        append_log_line(file_path("exceptions.txt"), file_failure, path);
        break;
    // Its files are walked and logged like any other partition's.
    case DecisionKind::uncovered_file_system:
        break;
    case DecisionKind::hit:
        append_log_line(file_path("report.txt"), decision.hit_number, "\t", path);
        break;
    }
}

void reset_debug_logs(const std::string& build_mode)
{
    if (is_debug_mode(build_mode))
        DecisionLog().reset();
}
