// SPDX-License-Identifier: MIT
// Walk of the file systems inside a disk image, read through The Sleuth Kit, never mounted.
//
// What the walk promises:
//  - The image (raw, split raw given by its first segment, E01, VMDK, VHD: what the library
//    was built with) is only ever opened for reading; nothing is written to it or beside it.
//  - Partitions are taken in the order of their table's entries; each allocated partition
//    is counted, from 1, whether or not a file system is found in it. A file system at the
//    image's start that no partition starts at is walked first, as partition 0: the whole
//    image when it has no table, else told as uncovered_file_system (a planted or stale
//    table would otherwise hide it).
//  - Each file system is walked depth first, its folders' entries in the order the library
//    lists them; a subfolder's whole subtree comes before the next entry of its folder.
//  - Paths are "IMAGE:pN:/path/in/fs": the image as given, the partition's number, and the
//    file's path from the file system's root. An NTFS alternate data stream is a file of
//    its own, "IMAGE:pN:/path/in/fs:stream". These paths are shown and logged, never opened.
//  - Every regular file (and every named data stream) goes through check_candidate with its
//    size from its metadata and a sample read through the library; FileFacts carry its
//    metadata address, its partition's offset and whether it is deleted.
//  - Allocated files only, unless ImageOptions::deleted: then also files whose name or
//    metadata is unallocated but whose metadata is still there (not taken over by another
//    file), with the library's orphan folder; deleted files that cannot be read are passed
//    over without a word.
//  - keep_going is called once per entry, as in the folder walk; a partition in which no
//    file system can be opened is told as partition_unreadable and the walk goes on; other
//    failures are told as in the folder walk (error EIO, the library gives no error number).
#pragma once

#include "content_copy.h"
#include "image_hit.h"
#include "walk_hooks.h"

#include <string>

// False in a build without The Sleuth Kit, where walk_disk_image opens nothing and says so.
extern const bool disk_images_supported;

struct ImageOptions {
    // Also tests unallocated files whose content can still be read.
    bool deleted = false;
    // Hashes and copies of each hit, made while the image is open.
    ContentRequest content;
};

// The hooks of an image walk. A hit inside an image comes to on_image_hit with what the
// image tells of it (on_hit is not called for it). A partition without a file system, or
// an image with neither a table nor a file system, is tested as one file; when it passes
// it is a hit whose details say `volume`. Damage (a missing segment, a read error inside
// the image, a partition past the image's end) is told to on_image_damage with the reason;
// the walk goes on.
class ImageWalkHooks : public WalkHooks {
public:
    virtual void on_image_hit(const Hit& hit, const ImageHit& details) = 0;
    virtual void on_image_damage(const std::string& path, const std::string& reason) = 0;
    // Bytes read so far of the hit whose content is being hashed or copied.
    virtual void on_content_progress(std::uint64_t) {}
    void on_hit(const Hit&) override {}
};

enum class ImageProblem {
    none,
    cannot_open,         // the image itself would not open (missing, unreadable, unknown format)
    nothing_recognised,  // neither a partition table nor a file system in it
    library_failed,      // the process reading it with the library crashed, ran out of memory
                         // or stopped answering (walk_disk_image_in_helper)
};

struct ImageWalkResult {
    WalkEnd end = WalkEnd::finished;
    ImageProblem problem = ImageProblem::none;
    std::string detail;  // the library's own words on a problem
};

ImageWalkResult walk_disk_image(const std::string& image, const WalkOptions& options,
                                const ImageOptions& image_options, WalkTally& tally,
                                ImageWalkHooks& hooks);

// A sentence on a problem, for a person: "neither a partition table nor a file system ...".
std::string describe_image_problem(const ImageWalkResult& result);

// The Sleuth Kit's version, for the scan record.
std::string image_library_version();
