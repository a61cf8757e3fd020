// SPDX-License-Identifier: MIT
// What a disk image tells of one hit inside it: where it lies, its metadata, its byte runs,
// and the hashes and copy made while the image was open. One struct, written to and read
// from JSON by the pair of functions below, so that it can cross a process boundary whole.
#pragma once

#include "digests.h"
#include "evidence_files.h"
#include "json_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// A stretch of the hit's content: where it lies in the file and, when its bytes are in the
// image, where they lie there (bytes from the image's start). A hit's runs cover its whole
// size in file order, so that its content is the runs laid at their file offsets.
struct ByteRun {
    std::uint64_t file_offset = 0;
    std::uint64_t image_offset = 0;  // meaningful only with image_bytes
    std::uint64_t length = 0;
    bool image_bytes = false;        // false: a sparse hole, no bytes in the image
    bool zero_fill = false;          // the content reads as zeros here (a hole, or allocated
                                     // bytes past NTFS's initialised size)
};

struct ImageHit {
    std::string image;               // as given on the command line
    unsigned partition = 0;          // from 1 in table order; 0 without a partition table
    std::uint64_t partition_offset = 0;
    // The partition's entry in its table: the table's own slot (GPT: the entry's index from 0;
    // DOS: the entry's index in the table, primary or extended, that holds it) and the table's
    // words for its type. Unknown without a table and for unpartitioned space.
    bool slot_known = false;
    std::uint64_t partition_slot = 0;
    std::string partition_type;
    bool unpartitioned = false;      // a stretch that no partition covers, tested as a volume
    std::string file_system_path;    // "/path/in/fs" or "/path:stream"; empty for a volume
    // The file's full metadata address: "inode" on most file systems, "inode-type-id" for an
    // NTFS attribute (a file's unnamed data stream included); empty for a volume.
    std::string address;
    std::uint64_t inode = 0;
    bool volume = false;             // a partition or image without a file system
    bool unallocated = false;        // with `volume`: a run of a file system's unallocated blocks
    bool deleted = false;
    FileTime accessed;
    FileTime changed;
    FileTime born;
    FileTime deleted_at;             // ext2/3/4 keep a deletion time
    bool owner_known = false;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool mode_known = false;
    std::uint32_t mode = 0;          // permission bits (07777)
    // Where the content lies in the image; unknown for content kept inside the metadata
    // (an NTFS resident attribute) or on a file system that does not tell.
    bool byte_runs_known = false;
    std::vector<ByteRun> byte_runs;
    std::vector<Digest> hashes;
    std::string extracted;           // the copy's name in the --extract folder
    std::string content_error;       // why the hashes or the copy failed
    bool copy_failed = false;        // the copy was refused or could not be written
};

ordered_json image_hit_to_json(const ImageHit& hit);
// The runs as the records write them: [{"file_offset":F,"img_offset":I,"len":L}, ...], a
// zero-filled run with "fill":0 and a hole without "img_offset"; null when not known.
ordered_json byte_runs_json(const ImageHit& hit);
ImageHit image_hit_from_json(const ordered_json& object);

// Permission bits as octal text, "0644" or "4755", as the records write them.
std::string octal_mode(std::uint32_t mode);

// A moment as RFC 3339 in UTC with its nanoseconds when it has any
// ("2024-05-01T12:30:00.5Z"), or null when unknown or outside the years 0000 to 9999.
ordered_json json_time(const FileTime& moment);
FileTime time_from_json(const ordered_json& value);
