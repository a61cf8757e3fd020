// SPDX-License-Identifier: MIT
// The program's one run: choose a folder, show the window, scan, then wait for the user.
#pragma once

#include <cstdint>
#include <string>

class Fl_Widget;

// What pick_folder returns when no folder was chosen.
extern const char* const no_folder_chosen;

// Shows the folder chooser until it closes; returns the chosen path unchanged, or
// no_folder_chosen.
std::string pick_folder();

// A chosen bare drive ("C:") becomes its root ("C:/"); every other path is left as it is.
std::string fix_drive_root(std::string path);

// The scan's size floor: 5 MiB for the exact build mode "release", 19 KiB for any other.
std::uint32_t size_floor(const std::string& build_mode);

// The main window's callback: closing the window ends the process with status 1; during
// the scan it stops the walk, and run_vadrek returns that status once the walk has unwound.
void exit_on_close(Fl_Widget* window, void* unused);

// Runs the whole sequence and returns the process's exit status.
int run_vadrek();
