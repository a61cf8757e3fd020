// SPDX-License-Identifier: MIT
// The walk wired to the main window: hits go to the result list, events are pumped per entry.
#pragma once

#include "folder_walk.h"

#include <cstdint>
#include <string>

class Fl_Browser;

// Walks `folder`, adding each hit line (number, tab, path, line feed) to `result_list` and
// calling Fl::check() once per entry; in debug mode every decision also goes to the log
// files. Returns how the walk ended: stopped when stop_scan() was called from an event
// handled meanwhile, and the system's error when the folder itself could not be listed.
WalkResult scan_folder(const std::string& folder, std::uint32_t min_size, int& hit_count,
                       const std::string& build_mode, Fl_Browser& result_list);

// Whether scan_folder is running, and a way for an event handler to make it stop at the
// next entry.
bool scan_running();
void stop_scan();
