// The interface slots, filled from the language table, and their binding to the toolkit.
#include "languages.h"

#include "language_table.h"

#include "debug_log.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>
#include <clocale>

InterfaceStrings interface_strings;

namespace {

// The same in every language: the filter menu's all-files entry, its custom-filter entry
// and its caption.
const char* const all_files_text = "*";
const char* const custom_filter_text = " ";
const char* const show_text = " ";

void fill_slots(const LanguageEntry& entry)
{
    InterfaceStrings& slots = interface_strings;
    slots.text_notice = entry.text_notice;
    slots.text_searching = entry.text_searching;
    slots.text_finished = entry.text_finished;
    slots.label_yes = entry.label_yes;
    slots.label_no = entry.label_no;
    slots.label_ok = entry.label_ok;
    slots.label_cancel = entry.label_cancel;
    slots.label_close = entry.label_close;
    slots.label_save = entry.label_save;
    slots.label_all_files = all_files_text;
    slots.label_custom_filter = custom_filter_text;
    slots.label_show = show_text;
    slots.label_favorites = entry.label_favorites;
    slots.label_add_favorites = entry.label_add_favorites;
    slots.label_manage_favorites = entry.label_manage_favorites;
    slots.label_preview = entry.label_preview;
    slots.label_filesystems = entry.label_filesystems;
    slots.label_new_directory = entry.label_new_directory;
    slots.text_chooser_title = entry.text_chooser_title;
    slots.label_folder = entry.label_folder;
}

}  // namespace

void apply_language(const std::string& code, const std::string& build_mode)
{
    const LanguageEntry* entry = find_language(code);
    if (!entry)
        return;
    // The outcome does not matter: a rejected name leaves the locale as it was, and
    // nothing the program writes to a file depends on the locale.
    if (!std::setlocale(LC_ALL, entry->locale_name))
        std::setlocale(LC_ALL, entry->platform_locale_name);
    fill_slots(*entry);
    if (is_debug_mode(build_mode))
        fl_alert("%s", std::setlocale(LC_ALL, nullptr));
}

void bind_dialog_labels()
{
    fl_cancel = interface_strings.label_cancel.c_str();
    fl_close = interface_strings.label_close.c_str();
    fl_no = interface_strings.label_no.c_str();
    fl_ok = interface_strings.label_ok.c_str();
    fl_yes = interface_strings.label_yes.c_str();
}

void bind_chooser_labels(const std::string& file_name_caption)
{
    Fl_File_Chooser::add_favorites_label = interface_strings.label_add_favorites.c_str();
    // The toolkit's chooser hangs or crashes building its filter menu from an empty
    // all-files entry, so with no language that entry keeps the toolkit's own text.
    if (!interface_strings.label_all_files.empty())
        Fl_File_Chooser::all_files_label = interface_strings.label_all_files.c_str();
    Fl_File_Chooser::custom_filter_label = interface_strings.label_custom_filter.c_str();
    Fl_File_Chooser::favorites_label = interface_strings.label_favorites.c_str();
    Fl_File_Chooser::filename_label = file_name_caption.c_str();
    Fl_File_Chooser::filesystems_label = interface_strings.label_filesystems.c_str();
    Fl_File_Chooser::manage_favorites_label = interface_strings.label_manage_favorites.c_str();
    Fl_File_Chooser::new_directory_label = interface_strings.label_new_directory.c_str();
    Fl_File_Chooser::new_directory_tooltip = interface_strings.label_new_directory.c_str();
    Fl_File_Chooser::preview_label = interface_strings.label_preview.c_str();
    Fl_File_Chooser::save_label = interface_strings.label_save.c_str();
    Fl_File_Chooser::show_label = interface_strings.label_show.c_str();
}
