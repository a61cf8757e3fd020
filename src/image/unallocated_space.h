// SPDX-License-Identifier: MIT
// The unallocated blocks of a file system, in runs, each tested like a file: where a
// deleted container whose metadata is gone still lies.
#pragma once

#include "hit_details.h"

// Tests each run of contiguous unallocated blocks of `file_system` that is at least the
// size floor long as one file of the run's length (its first bytes, as for any file). A run
// that passes is a hit of the class unallocated, its path "IMAGE:pN:unallocated:OFFSET+LENGTH"
// (`prefix` is "IMAGE:pN:"), in bytes from the image's start. Returns stopped when told to.
WalkEnd test_unallocated_runs(TSK_FS_INFO* file_system, const std::string& prefix, const WalkOptions& options,
                              WalkTally& tally, DetailingHooks& hooks);
