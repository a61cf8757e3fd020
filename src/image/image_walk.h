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
//    A name is shown byte for byte, except one holding "/" (no file system allows it), in
//    which "%" is shown as %25 and "/" as %2F; such a name, and a name that two live entries
//    of one folder share (the library cuts a name at a NUL byte), is told as damage.
//  - An EnCase set (E01, Ex01) is read through libewf (ewf_image.h): an incomplete set is
//    told as damage of the image before anything else; each chunk that fails its checksum
//    or cannot be read is told on every hit whose byte runs hold it once a read met it (or
//    from the start, ImageOptions::known_damage), and once for the image when the walk ends.
//  - With ImageOptions::unallocated, each file system's runs of unallocated blocks at least
//    the size floor long are tested after its files (unallocated_space.h).
//  - Every byte offset and length made from the image's numbers is checked for overflow: a
//    partition past any offset an image can have is told as damage and not walked.
//  - Every regular file (and every named data stream) goes through check_candidate with its
//    size from its metadata and a sample read through the library; FileFacts carry its
//    metadata address, its partition's offset and whether it is deleted. An NTFS file's own
//    content is the attribute the library reads as the file, whatever the others are named.
//  - Allocated files only, unless ImageOptions::deleted: then also files whose name or
//    metadata is unallocated but whose metadata is still there (not taken over by another
//    file), with the library's orphan folder. On NTFS a deleted name comes back from the
//    library without metadata (deletion raises the entry's sequence number): its entry is
//    opened by address and taken while unallocated and its number is the name's or one more.
//  - A file past the size gates whose sample the library cannot read (at once, part way, or
//    runs that end before its size) goes to on_image_unreadable with the library's reason,
//    deleted or not. A deleted name whose metadata is cleared or gone goes to
//    on_image_untested; the library's orphan guesses that cannot be opened are passed over.
//  - The partition table is the library's; when the library refuses a GPT whole (a disk cut
//    short), the walker reads the primary entries, else the backup, and tells the damage. A
//    partition wholly past the image's end is told and not walked. After the partitions,
//    each stretch that no partition covers, of at least the size floor, is tested as one
//    volume named "IMAGE:unpartitioned@START-END" (its zero alignment slack up to the next
//    MiB left out). Hits inside a table's partition carry its slot and type.
//  - keep_going is called once per entry, as in the folder walk; a partition in which no
//    file system can be opened is told as partition_unreadable and the walk goes on; other
//    failures are told as in the folder walk (error EIO, the library gives no error number).
#pragma once

#include "image_types.h"

#include <string>
#include <utility>
#include <vector>

// False in a build without The Sleuth Kit, where walk_disk_image opens nothing and says so.
extern const bool disk_images_supported;

ImageWalkResult walk_disk_image(const std::string& image, const WalkOptions& options,
                                const ImageOptions& image_options, WalkTally& tally,
                                ImageWalkHooks& hooks);

// The image's partition layout as the scan record keeps it: {"scheme", "partitions":
// [{"number", "slot", "type", "start", "length", "file_system"}], "unpartitioned": [{"start",
// "length"}]}, bytes from the image's start. Null, with the problem in `result`, when the
// image cannot be opened.
ordered_json disk_layout_json(const std::string& image, ImageWalkResult& result);

// A sentence on a problem, for a person: "neither a partition table nor a file system ...".
std::string describe_image_problem(const ImageWalkResult& result);

// The Sleuth Kit's version, for the scan record.
std::string image_library_version();
// The libraries that read image formats for the image library (libewf, libvmdk, libvhdi,
// afflib), each with its version: empty when not `wanted` or when it cannot be loaded.
std::vector<std::pair<std::string, std::string>> image_format_library_versions(bool wanted);
