// The language table and the binding of its texts to the toolkit's labels.
#include "languages.h"

#include <FL/Fl_File_Chooser.H>
#include <FL/fl_ask.H>

InterfaceStrings interface_strings;

void apply_language(const std::string&, const std::string&)
{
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
