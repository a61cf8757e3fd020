// SPDX-License-Identifier: MIT
// The Save button: choosing the report's file and writing the result list into it.
#include "report.h"

#include "file_chooser.h"
#include "languages.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>

namespace {

// Shows the report chooser until it closes; returns the chosen path, or an empty text when
// none was chosen.
std::string choose_report_file()
{
    return run_file_chooser(".", "*", Fl_File_Chooser::CREATE, interface_strings.label_save,
                            interface_strings.label_save)
        .value_or("");
}

// Moves the list's selection through every line, scrolling each into view, and returns
// the lines' texts; the last line stays selected.
std::vector<std::string> select_every_line(Fl_Browser& list)
{
    std::vector<std::string> lines;
    for (int line = 1; line <= list.size(); ++line) {
        list.select(line, 1);
        const char* text = list.text(line);
        lines.emplace_back(text ? text : "");
    }
    return lines;
}

}  // namespace

void save_report(Fl_Widget*, void* result_list)
{
    Fl_Browser& list = *static_cast<Fl_Browser*>(result_list);
    const std::string path = choose_report_file();
    if (path.empty())
        return;
    const std::string failure = write_report_file(path, select_every_line(list));
    if (!failure.empty())
        fl_alert("%s", ("Cannot write the report " + path + ": " + failure).c_str());
}
