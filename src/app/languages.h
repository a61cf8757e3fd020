// The interface texts of the nine built-in languages and their binding to the toolkit.
#pragma once

#include <string>

// Twenty slots, empty until apply_language fills them once. The toolkit keeps pointers to
// their text, so nothing may change them afterwards.
struct InterfaceStrings {
    std::string text_notice;
    std::string text_searching;
    std::string text_finished;
    std::string label_yes;
    std::string label_no;
    std::string label_ok;
    std::string label_cancel;
    std::string label_close;
    std::string label_save;
    std::string label_all_files;
    std::string label_custom_filter;
    std::string label_show;
    std::string label_favorites;
    std::string label_add_favorites;
    std::string label_manage_favorites;
    std::string label_preview;
    std::string label_filesystems;
    std::string label_new_directory;
    std::string text_chooser_title;
    std::string label_folder;
};

extern InterfaceStrings interface_strings;

// Sets the process locale and fills the slots for a built-in language code; an unknown
// code changes nothing.
void apply_language(const std::string& code, const std::string& build_mode);

// Points the toolkit's five dialog button texts at the slots.
void bind_dialog_labels();

// Points the file chooser's static labels at the slots; `file_name_caption` captions the
// chooser's file-name field and must outlive the chooser.
void bind_chooser_labels(const std::string& file_name_caption);
