// SPDX-License-Identifier: MIT
// The run sequence, the folder chooser and the main window.
#include "run_sequence.h"

#include "debug_log.h"
#include "decision_log.h"
#include "file_chooser.h"
#include "languages.h"
#include "report.h"
#include "result_list.h"
#include "scan_folder.h"
#include "settings.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <cstdlib>

const char* const no_folder_chosen = "no_pick_rbt";

namespace {

// The status of a run that ended because the main window was closed.
constexpr int closed_status = 1;

}  // namespace

namespace {

constexpr int window_width = 450;
constexpr int window_height = 245;
constexpr int notice_alignment = FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_BOTTOM;  // 22

struct MainWindow {
    Fl_Window* window;
    Fl_Box* notice;
    Fl_Button* save_button;
    Fl_Browser* result_list;
};

// The window and its three children live until the process ends.
MainWindow build_main_window()
{
    // The desktop entry's name, so that a desktop matches our windows with its icon.
    Fl_Window::default_xclass(app_id.c_str());
    MainWindow main{};
    main.window = new Fl_Window(window_width, window_height, app_title.c_str());
    main.notice = new Fl_Box(2, 9, 448, 25, interface_strings.text_notice);
    main.save_button = new Fl_Button(2, 30, 100, 25, interface_strings.label_save);
    main.result_list = new ResultList(2, 60, 448, 184);
    main.window->end();
    return main;
}

void show_listing_failure(const std::string& folder, const std::string& reason)
{
    const std::string message = "Cannot list " + folder + ": " + reason;
    fl_alert("%s", message.c_str());
}

}  // namespace

std::string pick_folder()
{
    // The chooser keeps a pointer to its title, so the title outlives it.
    const std::string title = app_title + " - " + interface_strings.text_chooser_title;
    return run_file_chooser("/", nullptr, Fl_File_Chooser::DIRECTORY, title.c_str(),
                            interface_strings.label_folder)
        .value_or(no_folder_chosen);
}

std::string fix_drive_root(std::string path)
{
    if (!path.empty() && path.back() == ':')
        path += '/';
    return path;
}

std::uint32_t size_floor(const std::string& build_mode)
{
    return build_mode == "release" ? release_min_size : low_min_size;
}

void exit_on_close(Fl_Widget*, void*)
{
    // Inside the scan the walk is told to stop; it unwinds and run_vadrek ends the run.
    if (scan_running()) {
        stop_scan();
        return;
    }
    std::exit(closed_status);
}

int run_vadrek()
{
    apply_language(language_code, build_mode);
    MainWindow main = build_main_window();
    bind_dialog_labels();

    std::string folder = pick_folder();
    if (folder == no_folder_chosen)
        return Fl::run();

    folder = fix_drive_root(folder);
    if (is_debug_mode(build_mode))
        fl_alert("%s", folder.c_str());

    main.result_list->add(start_time_line().c_str());
    main.notice->align(notice_alignment);
    main.window->resizable(main.result_list);
    main.save_button->deactivate();
    main.window->size_range(window_width, window_height, 0, 0, 0, 0, 0);
    main.window->show();
    main.window->callback(exit_on_close);
    main.save_button->callback(save_report, main.result_list);
    main.result_list->add(interface_strings.text_searching);
    main.result_list->add("\n");

    const std::uint32_t min_size = size_floor(build_mode);
    reset_debug_logs(build_mode);
    int hit_count = 0;
    const WalkResult scan = scan_folder(folder, min_size, hit_count, build_mode, *main.result_list);
    if (scan.end == WalkEnd::stopped)
        return closed_status;

    main.result_list->add("\n");
    main.result_list->add((std::string(interface_strings.text_finished) + " " + folder).c_str());
    main.save_button->activate();
    if (scan.root_error != 0)
        show_listing_failure(folder, describe_error(scan.root_error));
    return Fl::run();
}
