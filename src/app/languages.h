// SPDX-License-Identifier: MIT
// The interface texts of the nine built-in languages and their binding to the toolkit.
#pragma once

#include "language_table.h"

#include <string>

extern InterfaceStrings interface_strings;

// Sets the process locale and points the slots at a built-in language's texts; an unknown
// code changes nothing.
void apply_language(const std::string& code, const std::string& build_mode);

// Points the toolkit's five dialog button texts at the slots.
void bind_dialog_labels();

// Points the file chooser's static labels at the slots; `file_name_caption` captions the
// chooser's file-name field and must outlive the chooser.
void bind_chooser_labels(const char* file_name_caption);
