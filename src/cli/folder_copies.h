// SPDX-License-Identifier: MIT
// The content pass of a hit in a folder: its hashes and its copy, holes kept as holes and
// one copy for each file however many names it has.
#pragma once

#include "content_copy.h"
#include "evidence_files.h"
#include "walk_hooks.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class FolderHitContent {
public:
    // `folder`: where copies go, null for none; it must outlive this object.
    FolderHitContent(const std::vector<std::string>& algorithms, const CopyFolder* folder)
        : algorithms_(algorithms), folder_(folder)
    {
    }

    // Reads the hit's file once, the file the walk met (by device and inode) or none.
    // `details` is null when the file's metadata could not be read. A later name of a file
    // already copied is hashed again but not copied: its result names the first copy.
    ContentResult take(const Hit& hit, const FileDetails* details, const ContentProgress& progress);

private:
    std::vector<std::string> algorithms_;
    const CopyFolder* folder_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> first_copies_;  // by device and inode
};
