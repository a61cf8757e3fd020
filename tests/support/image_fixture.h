// SPDX-License-Identifier: MIT
// Test fixture: disk images made from temporary trees by tests/support/make_image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Runs make_image with these arguments (see the script's header); fails the test when it
// does not succeed.
void make_image(const std::vector<std::string>& arguments);

// A file's SHA-256 (sha256sum) and modification time, to show that a scan left it alone.
struct FileFingerprint {
    std::string hash;
    std::int64_t modified_seconds = 0;
    long modified_nanoseconds = 0;
    bool operator==(const FileFingerprint& other) const
    {
        return hash == other.hash && modified_seconds == other.modified_seconds &&
               modified_nanoseconds == other.modified_nanoseconds;
    }
};
FileFingerprint fingerprint(const std::string& path);

// One entry of a DOS partition table: its type byte, first sector and length in sectors.
struct PartitionEntry {
    unsigned char type;
    std::uint32_t start;
    std::uint32_t sectors;
};
// Writes `entries` into the four slots of the image's first sector, in order, and the
// "55 AA" mark after them: a table planted over whatever the image held there.
void plant_partition_table(const std::string& image, const std::vector<PartitionEntry>& entries);

// Writes entry `slot` of the primary GPT of `image` (made by make_image gpt) as a copy of its
// first entry placed at sectors `first` to `last`, whatever they are, and mends the table's
// and the header's checksums so that it reads as a well-formed table.
void set_gpt_entry(const std::string& image, std::uint32_t slot, std::uint64_t first, std::uint64_t last);

// Replaces the first occurrence of `from` in the image's bytes by `to`, of the same length
// (a name in a folder's listing, say). Returns false when `from` is not found.
bool replace_in_image(const std::string& image, const std::string& from, const std::string& to);

// Sets the attribute type of the $FILE_NAME attribute of `name` (ASCII, in the file's MFT
// record) to `type`, as a forged NTFS image may hold it. Returns false when it is not found.
bool set_ntfs_file_name_type(const std::string& image, const std::string& name, std::uint32_t type);
