// SPDX-License-Identifier: MIT
// The walk of one file system inside an image: its folders depth first over an explicit
// stack, each regular file and NTFS data stream sent to check_candidate.
#pragma once

#include "hit_details.h"

// Walks the file system from its root; every path starts with `prefix` ("IMAGE:pN:").
WalkEnd walk_file_system(TSK_FS_INFO* file_system, const std::string& prefix, std::uint64_t partition_offset,
                         const WalkOptions& options, const ImageOptions& image_options, WalkTally& tally,
                         DetailingHooks& hooks);

// A name from the image as its path shows it. No file system allows "/" in a name, but a
// forged one can hold it, and "a/b" would then read as the file b in a folder a: in such a
// name "%" becomes "%25" and "/" becomes "%2F" (reversible), and the walk tells the name as
// damage. Every other name is shown as it is, byte for byte.
std::string shown_entry_name(const char* name);
