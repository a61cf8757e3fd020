// The walk wired to the main window: hits go to the result list, events are pumped per entry.
#pragma once

#include "folder_walk.h"

class Fl_Browser;

// Walks `folder` as walk_folder_tree does, adding each hit line to `result_list` and
// calling Fl::check() once per entry. Returns the reason the folder could not be listed,
// or "" when it could.
std::string scan_folder(const boost::filesystem::path& folder, std::uint32_t min_size,
                        int& hit_count, const std::string& build_mode, Fl_Browser& result_list);
