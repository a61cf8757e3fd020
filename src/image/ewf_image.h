// SPDX-License-Identifier: MIT
// EnCase sets (E01, Ex01) read through libewf, so that every chunk that fails its checksum
// or cannot be read is known to the walk, and a set with a segment missing or cut short is
// told before anything is read.
#pragma once

#include "image_types.h"
#include "library_handles.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the set says of itself, read when it is opened.
struct EwfSetFacts {
    std::vector<std::string> segments;  // the segment files opened, in order
    std::uint64_t media_size = 0;
    std::uint32_t bytes_per_sector = 0;
    // Hashes of the media stored in the set at acquisition ("md5", "sha1"), lower-case hex.
    std::vector<std::pair<std::string, std::string>> stored_hashes;
    // The acquisition fields stored in the set, each by the scan record's name; empty when absent.
    std::vector<std::pair<std::string, std::string>> acquisition;
    // Why the set is incomplete (a segment missing or cut short), one sentence each.
    std::vector<std::string> incomplete;
};

// Whether the first bytes of a file are those of an EnCase segment libewf reads (E01, Ex01).
bool is_ewf_segment(const std::string& head);

// Opens the set whose first segment is `path` (the later ones found beside it by their
// numbers) and hands it to the library as an image. On failure `result` holds the problem.
Image open_ewf_image(const std::string& path, ImageWalkResult& result);

// The set's own facts, or null for an image that is no EnCase set opened here.
const EwfSetFacts* ewf_facts_of(const TSK_IMG_INFO* image);

// Damage found so far by reading (or handed over by seed_damage). Only what has been read
// is known: a chunk no read touched yet is not in these lists.
// The damage found so far that overlaps `length` bytes at `offset` of the media; empty for
// an image that is no EnCase set.
DamagedSectors damage_within(const TSK_IMG_INFO* image, std::uint64_t offset, std::uint64_t length);
// Damage that an earlier reading of the same set found (its verification): known from the
// start, so that every hit over it is told, whatever the walk reads. Nothing for an image
// that is no EnCase set.
void seed_damage(TSK_IMG_INFO* image, const DamagedSectors& damage);
// A sentence on the damage for a person: "sectors 4928-4991 fail their checksum; ...".
std::string describe_damage(const DamagedSectors& damage);

// The first segment missing from a series named ".E01", ".E02", ... ("case.E03"), or an empty
// text when the names have no gap. Letter-numbered segments (past .E99) are not checked.
std::string missing_segment(const std::vector<std::string>& segments);

// Sentences on a set that is not whole, read from its segments' own section chains (EnCase 1
// format): a segment cut short, a last segment that says more follow. Ex01 segments are not
// read here; libewf's own verdict covers them.
std::vector<std::string> incomplete_segments(const std::vector<std::string>& segments);
