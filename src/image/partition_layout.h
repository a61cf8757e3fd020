// SPDX-License-Identifier: MIT
// What the disk's partition table says, as the walk uses it: the allocated partitions in
// table order with their slot and type, and the stretches that no partition covers.
//
// The library's reading is taken when it has one. When it has none but the disk holds a GPT
// (a protective MBR, or no table at all), the walker reads the table itself, primary entries
// first, else the backup: an image cut short makes the library drop the whole table as soon
// as one partition lies past the cut, while the partitions before it are whole.
#pragma once

#include "library_handles.h"

#include <cstdint>
#include <string>
#include <vector>

struct TablePartition {
    unsigned number = 0;              // N of "IMAGE:pN": from 1, in table order
    std::uint64_t slot = 0;           // the entry's own slot in its table
    std::string type;                 // the table's words for its type
    std::uint64_t start_sector = 0;   // in the table's units
    std::uint64_t sectors = 0;
    bool fits = false;                // offset and length below hold bytes
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct ByteStretch {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

struct DiskLayout {
    std::string scheme;  // "gpt", "dos", "mac", "bsd", "sun"; empty without a table
    unsigned sector_size = 512;
    std::vector<TablePartition> partitions;  // allocated ones, in table order
    // The image's bytes that no partition and no table structure covers, in disk order,
    // clipped to the image's end.
    std::vector<ByteStretch> unpartitioned;
    // Set when the walker read the table itself: why the library's reading was not used.
    std::string damage;
};

// `volumes` is the library's reading of the table (null when it found none).
DiskLayout read_disk_layout(TSK_IMG_INFO* image, const TSK_VS_INFO* volumes);

// "IMAGE:unpartitioned@START-END": the path of an unpartitioned stretch, START its first
// byte and END the byte after its last, both from the image's start.
std::string unpartitioned_path(const std::string& image, const ByteStretch& stretch);
