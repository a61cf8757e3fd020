// SPDX-License-Identifier: MIT
// vadrek-scan: lists probable encrypted containers under each FOLDER, without a window.
#include "console.h"
#include "image_walk.h"
#include "options.h"
#include "records.h"
#include "scan_record.h"
#include "scan_run.h"

#include <exception>
#include <string>
#include <vector>

namespace {

constexpr int status_wrong_command_line = 2;
constexpr int status_trouble = 2;

}  // namespace

int main(int argc, char** argv)
{
    install_stop_signals();
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    std::vector<const char*> argument_pointers;
    for (const std::string& argument : arguments)
        argument_pointers.push_back(argument.c_str());
    argument_pointers.push_back(nullptr);
    CommandLine command = parse_command_line(static_cast<int>(arguments.size()), argument_pointers.data());
    if (command.action == CommandAction::scan && !command.options.images.empty() && !disk_images_supported) {
        command.action = CommandAction::refuse;
        command.error = "this build has no disk-image support (--image, --deleted)";
    }
    int error = 0;
    switch (command.action) {
    case CommandAction::show_help:
        write_all(standard_output, help_text(), error);
        return 0;
    case CommandAction::show_version:
        write_all(standard_output, version_text(library_versions(nullptr)), error);
        return 0;
    case CommandAction::refuse:
        // The reason may quote an argument, which may be a file's name.
        write_all(standard_error,
                  "vadrek-scan: " + (is_terminal(standard_error) ? terminal_safe(command.error) : command.error) +
                      " (see vadrek-scan --help)\n",
                  error);
        return status_wrong_command_line;
    case CommandAction::scan:
        break;
    }
    // Out of memory outside the walk (the summary, the report's end): trouble, told.
    try {
        return run_scan(command.options);
    } catch (const std::exception& failure) {
        write_all(standard_error, std::string("vadrek-scan: ") + failure.what() + "\n", error);
        return status_trouble;
    }
}
