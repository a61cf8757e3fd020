// SPDX-License-Identifier: MIT
// vadrek-scan: lists probable encrypted containers under each FOLDER, without a window.
#include "console.h"
#include "options.h"
#include "scan_record.h"
#include "scan_run.h"

namespace {

constexpr int status_wrong_command_line = 2;

}  // namespace

int main(int argc, char** argv)
{
    install_stop_signals();
    const CommandLine command = parse_command_line(argc, argv);
    int error = 0;
    switch (command.action) {
    case CommandAction::show_help:
        write_all(standard_output, help_text(), error);
        return 0;
    case CommandAction::show_version:
        write_all(standard_output, version_text(library_versions(nullptr)), error);
        return 0;
    case CommandAction::refuse:
        write_all(standard_error, "vadrek-scan: " + command.error + " (see vadrek-scan --help)\n", error);
        return status_wrong_command_line;
    case CommandAction::scan:
        break;
    }
    return run_scan(command.options);
}
