// SPDX-License-Identifier: MIT
// The interface slots, pointed at the language table, and their binding to the toolkit.
#include "languages.h"

#include "debug_log.h"
#include "language_table.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>
#include <clocale>

InterfaceStrings interface_strings;

void apply_language(const std::string& code, const std::string& build_mode)
{
    const LanguageEntry* entry = find_language(code);
    if (!entry)
        return;
    // The outcome does not matter: a rejected name leaves the locale as it was, and
    // nothing the program writes to a file depends on the locale.
    if (!std::setlocale(LC_ALL, entry->locale_name))
        std::setlocale(LC_ALL, entry->platform_locale_name);
    interface_strings = entry->texts;
    if (is_debug_mode(build_mode))
        fl_alert("%s", std::setlocale(LC_ALL, nullptr));
}

void bind_dialog_labels()
{
    fl_cancel = interface_strings.label_cancel;
    fl_close = interface_strings.label_close;
    fl_no = interface_strings.label_no;
    fl_ok = interface_strings.label_ok;
    fl_yes = interface_strings.label_yes;
}

void bind_chooser_labels(const char* file_name_caption)
{
    Fl_File_Chooser::add_favorites_label = interface_strings.label_add_favorites;
    // The toolkit's chooser hangs or crashes building its filter menu from an empty
    // all-files entry, so with no language that entry keeps the toolkit's own text.
    if (*interface_strings.label_all_files != '\0')
        Fl_File_Chooser::all_files_label = interface_strings.label_all_files;
    Fl_File_Chooser::custom_filter_label = interface_strings.label_custom_filter;
    Fl_File_Chooser::favorites_label = interface_strings.label_favorites;
    Fl_File_Chooser::filename_label = file_name_caption;
    Fl_File_Chooser::filesystems_label = interface_strings.label_filesystems;
    Fl_File_Chooser::manage_favorites_label = interface_strings.label_manage_favorites;
    Fl_File_Chooser::new_directory_label = interface_strings.label_new_directory;
    Fl_File_Chooser::new_directory_tooltip = interface_strings.label_new_directory;
    Fl_File_Chooser::preview_label = interface_strings.label_preview;
    Fl_File_Chooser::save_label = interface_strings.label_save;
    Fl_File_Chooser::show_label = interface_strings.label_show;
}
