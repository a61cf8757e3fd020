// SPDX-License-Identifier: MIT
// Inside the image walk: the details of each hit gathered while its file is open, the test
// of a partition without a file system as one volume, and the signs of a damaged image.
#pragma once

#include "image_types.h"
#include "library_handles.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

// What the walk is testing now: a file or one of its streams, or a whole volume.
struct TestedItem {
    TSK_FS_FILE* file = nullptr;
    const TSK_FS_ATTR* stream = nullptr;  // a named stream; null: the file's own content
    std::string file_system_path;
    bool deleted = false;
    bool volume = false;
    bool unallocated = false;  // with `volume`: a run of unallocated blocks
    // A volume's bytes in the image.
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Stands between check_candidate and the caller's ImageWalkHooks: passes everything on,
// and turns each hit into on_image_hit with the details of the item under test.
class DetailingHooks : public WalkHooks {
public:
    DetailingHooks(ImageWalkHooks& outer, const ImageOptions& options, TSK_IMG_INFO* image,
                   const std::string& image_name);

    // The partition (0: none) whose items come next, and its file system (null: a volume).
    void enter_partition(unsigned number, std::uint64_t offset, std::uint64_t length, TSK_FS_INFO* file_system);
    // After enter_partition: the partition's entry in its table, for the hits inside it.
    void describe_table_entry(std::uint64_t slot, const std::string& type)
    {
        slot_known_ = true;
        slot_ = slot;
        type_ = type;
    }
    // After enter_partition: the bytes are no partition's (tested as one volume).
    void mark_unpartitioned() { unpartitioned_ = true; }
    // A file past the size gates whose content the library cannot read (allocated, or a
    // deleted file's), and a deleted name that cannot be tested at all: told with the reason.
    void tell_unreadable(const std::string& path, const std::string& reason) { outer_.on_image_unreadable(path, reason); }
    void tell_untested(const std::string& path, const std::string& reason) { outer_.on_image_untested(path, reason); }
    void tell_damage(const std::string& path, const std::string& reason) { outer_.on_image_damage(path, reason); }
    // The length of "IMAGE:pN:" before a path inside the current partition's file system.
    std::size_t prefix_length() const { return image_name_.size() + 3 + std::to_string(partition_).size(); }

    bool keep_going(const WalkProgress& progress) override { return outer_.keep_going(progress); }
    void on_decision(const Decision& decision) override;
    std::string container_kind(const unsigned char* bytes, std::size_t length) override
    {
        return outer_.container_kind(bytes, length);
    }
    void on_hit(const Hit& hit) override;

    TestedItem item;

private:
    // False when the file's byte runs cannot be told (they lie past any image offset).
    bool describe_file(ImageHit& details) const;
    void copy_content_of(const Hit& hit, ImageHit& details);
    // Damaged sectors of an EnCase set found so far under the hit's byte runs: told as
    // damage of the hit, and as its content error when it was hashed over them.
    void tell_damage_within(const Hit& hit, ImageHit& details);

    ImageWalkHooks& outer_;
    const ImageOptions& options_;
    TSK_IMG_INFO* image_;
    const std::string& image_name_;
    unsigned partition_ = 0;
    std::uint64_t partition_offset_ = 0;
    std::uint64_t partition_length_ = 0;
    TSK_FS_INFO* file_system_ = nullptr;
    bool slot_known_ = false;
    std::uint64_t slot_ = 0;
    std::string type_;
    bool unpartitioned_ = false;
    // The copies' folder, opened at the first copy and kept for the whole image.
    std::unique_ptr<CopyFolder> copy_folder_;
    std::string copy_folder_error_;
    // The first copy of each file with more than one name, by partition and inode: a later
    // name of the same file is not copied again.
    std::map<std::pair<unsigned, std::uint64_t>, std::string> first_copies_;
};

// Tests the `length` bytes at `offset` as one file named `path`: the gates and tests of any
// file on its first bytes. Returns whether it became a hit; a read failure is told as damage.
// With `unallocated`, the bytes are a run of a file system's unallocated blocks.
bool test_as_volume(DetailingHooks& hooks, TSK_IMG_INFO* image, const std::string& path, std::uint64_t offset,
                    std::uint64_t length, const WalkOptions& options, WalkTally& tally, bool unallocated = false);
