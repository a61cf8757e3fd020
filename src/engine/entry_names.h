// SPDX-License-Identifier: MIT
// How every walk names its entries: the shown path of an entry, and the excluded names.
#pragma once

#include "walk_hooks.h"

#include <string>

// Sets `path` to the folder's path, `separator` (left out after a folder path that already
// ends in a separator) and the entry's name. Reuses the string's storage, since the walk
// names every entry.
void join_entry_path(std::string& path, const std::string& folder, const std::string& name,
                     char separator);

// Whether `name` matches one of the options' exclude patterns.
bool is_excluded(const WalkOptions& options, const std::string& name);

// Whether `path`, from its byte `below_root` on (the part below the chosen folder), matches
// one of the options' path patterns; a pattern's leading "/" stands for the chosen folder.
bool is_path_excluded(const WalkOptions& options, const std::string& path, std::size_t below_root);

// Where the part below `root` begins in the paths that join_entry_path makes from it.
std::size_t below_root_offset(const std::string& root);
