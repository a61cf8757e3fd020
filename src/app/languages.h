// The interface texts of the nine built-in languages and their binding to the toolkit.
#pragma once

#include <string>

// Twenty slots, each an empty text until apply_language points all of them, once, at the
// texts of one language. Those texts live in a table for the whole run, and the toolkit
// keeps the pointers it is given as labels, so nothing may change the slots afterwards.
struct InterfaceStrings {
    const char* text_notice = "";
    const char* text_searching = "";
    const char* text_finished = "";
    const char* label_yes = "";
    const char* label_no = "";
    const char* label_ok = "";
    const char* label_cancel = "";
    const char* label_close = "";
    const char* label_save = "";
    const char* label_all_files = "";
    const char* label_custom_filter = "";
    const char* label_show = "";
    const char* label_favorites = "";
    const char* label_add_favorites = "";
    const char* label_manage_favorites = "";
    const char* label_preview = "";
    const char* label_filesystems = "";
    const char* label_new_directory = "";
    const char* text_chooser_title = "";
    const char* label_folder = "";
};

extern InterfaceStrings interface_strings;

// Sets the process locale and points the slots at a built-in language's texts; an unknown
// code changes nothing.
void apply_language(const std::string& code, const std::string& build_mode);

// Points the toolkit's five dialog button texts at the slots.
void bind_dialog_labels();

// Points the file chooser's static labels at the slots; `file_name_caption` captions the
// chooser's file-name field and must outlive the chooser.
void bind_chooser_labels(const char* file_name_caption);
