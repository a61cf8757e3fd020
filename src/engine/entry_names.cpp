// SPDX-License-Identifier: MIT
// Entry paths and exclude patterns, shared by the folder walk, its look-ahead and the image walk.
#include "entry_names.h"

#include "file_access.h"

void join_entry_path(std::string& path, const std::string& folder, const std::string& name,
                     char separator)
{
    path.assign(folder);
    if (!folder.empty() && !is_path_separator(folder.back()))
        path += separator;
    path += name;
}

bool is_excluded(const WalkOptions& options, const std::string& name)
{
    for (const std::string& pattern : options.exclude)
        if (name_matches_pattern(name, pattern))
            return true;
    return false;
}
