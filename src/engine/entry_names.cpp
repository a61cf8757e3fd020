// SPDX-License-Identifier: MIT
// Entry paths and exclude patterns, shared by the folder walk, its look-ahead and the image walk.
#include "entry_names.h"

#include "file_access.h"

#include <algorithm>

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

bool is_path_excluded(const WalkOptions& options, const std::string& path, std::size_t below_root)
{
    std::string below = path.substr(std::min(below_root, path.size()));
    // Patterns are written with "/" whatever the system joins paths with.
    std::replace(below.begin(), below.end(), path_separator, '/');
    for (const std::string& pattern : options.exclude_paths) {
        const bool anchored = !pattern.empty() && pattern.front() == '/';
        if (name_matches_pattern(below, anchored ? pattern.substr(1) : pattern))
            return true;
    }
    return false;
}

std::size_t below_root_offset(const std::string& root)
{
    return root.size() + (!root.empty() && !is_path_separator(root.back()) ? 1 : 0);
}
