// SPDX-License-Identifier: MIT
// The nine built-in languages' texts, as plain data that needs no toolkit.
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

// One built-in language. The Western texts are single Latin-1 bytes and the Japanese and
// Chinese texts UTF-8, exactly as the toolkit is to receive them; a hex escape is closed
// by splitting the literal, so "\xE9" "e" stays two bytes. The texts are in the slots'
// order, and the slots point at them for the rest of the run.
struct LanguageEntry {
    const char* code;
    const char* locale_name;           // the name the Windows runtime knows
    const char* platform_locale_name;  // tried when the platform rejects locale_name
    InterfaceStrings texts;
};

// The entry for a built-in language code (exact, case-sensitive), or null for any other.
const LanguageEntry* find_language(const std::string& code);
