// SPDX-License-Identifier: MIT
// Depth-first walk of a folder tree by folder handle, listing the candidate files it finds.
//
// What the walk promises, whatever happens to the tree while it runs:
//  - Entries are taken in the order the file system lists them; a subfolder's whole subtree
//    is walked when its entry comes up, before the next entry of its parent.
//  - Every folder below the chosen one is opened relative to its parent's open handle and
//    every file relative to its folder's, never by a path, and never through a symbolic
//    link: a folder swapped for a link mid-walk cannot lead the walk out of the tree, and
//    paths have no length limit. Only the chosen folder itself may be reached by a link.
//  - Symbolic links are neither walked nor tested; files that are not regular (pipes,
//    sockets, devices) are never opened, and one that turns into such a file after it was
//    listed is never waited on.
//  - Each file past the size gates is opened once, queried once on the open handle, read
//    once (its first sample_size bytes) and closed; both reading tests decide from that
//    one read. Files and folders are opened without updating their access time where the
//    process may ask for that (its own files, or any file with CAP_FOWNER, as root has).
//  - Memory is one listing and one path per level of depth. At most
//    open_listing_budget() listings stay open; a deeper folder is read whole when the walk
//    enters it, and the walk climbs back to its parent by the parent's handle ("..", or
//    the parent's file id on Windows, checked to be the same folder), as fts does.
//  - With WalkOptions::jobs above 1, worker threads make the same requests ahead of the
//    walk (look_ahead.h), so that many wait on a slow disk or network at once; the walk
//    still takes, decides on and tells every entry itself, in listing order, and what it
//    tells is exactly what it tells alone.
//  - Hooks are called as walk_hooks.h says; the walk itself never throws.
#pragma once

#include "walk_hooks.h"

#include <string>

struct WalkResult {
    WalkEnd end = WalkEnd::finished;
    int root_error = 0;  // the system's error number when the chosen folder cannot be listed
};

WalkResult walk_folder_tree(const std::string& folder, const WalkOptions& options, WalkTally& tally,
                            WalkHooks& hooks);

// The system's text for an error number, as strerror gives it.
std::string describe_error(int error);
