// SPDX-License-Identifier: MIT
// What the look-ahead's parts share: the limits that keep workers near the walk and their
// memory bounded, and the small rules every part applies alike.
#pragma once

#include "look_ahead.h"

#include <cerrno>
#include <cstddef>

// How far ahead of the walk workers go, in entries of the walk's own order.
constexpr std::size_t window_entries = 512;
// What workers may hold that the walk has not taken yet.
constexpr std::size_t most_entries_held = 4096;
constexpr std::size_t most_samples_held = 64;  // sample_size bytes each
constexpr std::size_t most_folders_held = 32;  // one handle each
// Entries a worker lists at once: one read of the folder's records, most often.
constexpr std::size_t listing_batch = 64;
// The walk wakes a resting worker once per this many entries taken.
constexpr unsigned wake_stride = 8;
// Requests a worker claims at once: fewer turns at the lock where requests are quick.
constexpr std::size_t claim_batch = 4;

// Failures that say nothing of the entry, only of this moment: the walk tries again itself.
inline bool is_want_of_resources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Whether a file of `size` passes the gates before its first bytes are read.
bool reaches_sample(const WalkOptions& options, std::uint64_t size);
// Makes `entry` the listed entry at `position` of its folder, with what the listing told.
void fill_listed(const WalkOptions& options, ListingEntry& listed, std::size_t position, AheadEntry& entry);
// Whether keep_look_ahead_busy asked the workers to stay at work.
bool look_ahead_kept_busy();
