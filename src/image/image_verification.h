// SPDX-License-Identifier: MIT
// An image read once whole: the hashes of its media, and for an EnCase set what the set
// stores of itself (segments, hashes, acquisition fields) and whether the hashes match.
// The record crosses from the image walker to vadrek-scan as JSON: the pair below.
#pragma once

#include "json_bytes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Sectors of the media, as an EnCase set numbers them (its own sector size).
struct SectorRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

// Sectors whose chunk failed its checksum, and sectors that could not be read at all.
struct DamagedSectors {
    std::vector<SectorRange> checksum;
    std::vector<SectorRange> unreadable;
};

struct ImageVerification {
    bool read_whole = false;  // false when a read failed: the hashes are then not the media's
    std::string sha256;
    std::string md5;
    std::uint64_t media_size = 0;
    bool encase_set = false;  // the fields below are the set's own
    std::vector<std::string> segments;
    std::vector<std::pair<std::string, std::string>> stored_hashes;  // "md5", "sha1": hex
    // 1 the stored hashes match the media read, 0 one does not, -1 the set stores none or
    // the image is no EnCase set.
    int verified = -1;
    std::vector<std::pair<std::string, std::string>> acquisition;
    // Why the image does not verify (a mismatch, a read error, damaged sectors), a sentence each.
    std::vector<std::string> problems;
    // An EnCase set's damaged sectors, all of them: the walk that follows starts from these.
    DamagedSectors damage;
};

// {"sha256":…,"md5":…,"media_size":…,"segments":[…],"stored_hashes":{…},"verified":…,
//  "acquisition":{…}}, the hashes null when the media could not be read whole, and
// segments, stored_hashes and acquisition null for an image that is no EnCase set.
ordered_json verification_to_json(const ImageVerification& verification);
// The record and the problems, as the walker sends them.
ordered_json verification_event_json(const ImageVerification& verification);
ImageVerification verification_from_event_json(const ordered_json& object);
ordered_json damage_to_json(const DamagedSectors& damage);
DamagedSectors damage_from_json(const ordered_json& object);
