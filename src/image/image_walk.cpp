// SPDX-License-Identifier: MIT
// The disk-image walk: the image opened, its partitions taken in table order, and each file
// system walked (file_system_walk.h) or, where there is none, the partition tested as one volume.
#include "image_walk.h"

#include "ewf_image.h"
#include "file_system_walk.h"
#include "image_bytes.h"
#include "image_open.h"
#include "partition_layout.h"
#include "unallocated_space.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

std::string partition_prefix(const std::string& image, std::size_t number)
{
    return image + ":p" + std::to_string(number) + ":";
}

// A file system that says it is larger than what is left of the image after its start.
void tell_file_system_past_end(DetailingHooks& hooks, const std::string& path, const TSK_FS_INFO* file_system,
                               std::uint64_t offset, std::uint64_t image_size)
{
    std::uint64_t length = 0, end = 0;
    if (!bytes_of_units(file_system->block_count, file_system->block_size, length) || !end_of(offset, length, end)) {
        hooks.tell_damage(path, "the file system says it has " + std::to_string(file_system->block_count) +
                                    " blocks of " + std::to_string(file_system->block_size) +
                                    " bytes, more than any image can hold");
        return;
    }
    if (end > image_size)
        hooks.tell_damage(path, "the image ends at byte " + std::to_string(image_size) +
                                    ", before the end of its file system at byte " + std::to_string(end));
}

// The damage of a partition that the table places past any offset an image can have (its
// sectors times the sector size do not fit).
void tell_partition_out_of_reach(DetailingHooks& hooks, const std::string& path, const TablePartition& partition,
                                 unsigned block_size)
{
    hooks.tell_damage(path, "the partition table places this partition at sector " +
                                std::to_string(partition.start_sector) + ", " + std::to_string(partition.sectors) +
                                " sectors of " + std::to_string(block_size) +
                                " bytes long: past any byte an image can have; it is not walked");
}

// A table that places a partition beyond the image's end: the image was cut short.
void tell_partition_past_end(DetailingHooks& hooks, const std::string& path, std::uint64_t end,
                             std::uint64_t image_size)
{
    if (end > image_size)
        hooks.tell_damage(path, "the image ends at byte " + std::to_string(image_size) +
                                    ", before this partition's end at byte " + std::to_string(end));
}

// Partitioning tools align partitions to 1 MiB: the unpartitioned stretch after a partition
// usually starts with zeros up to the next boundary, where data written there would begin.
// Those zeros are left out when all of them are zeros, so that the test reads the data.
constexpr std::uint64_t alignment = 1 << 20;

void skip_alignment_slack(TSK_IMG_INFO* image, ByteStretch& stretch)
{
    const std::uint64_t slack = std::min(stretch.length, (alignment - stretch.start % alignment) % alignment);
    if (slack == 0 || slack == stretch.length)
        return;
    std::vector<char> bytes(static_cast<std::size_t>(slack));
    tsk_error_reset();
    if (tsk_img_read(image, static_cast<TSK_OFF_T>(stretch.start), bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size()))
        return;
    if (std::any_of(bytes.begin(), bytes.end(), [](char byte) { return byte != 0; }))
        return;
    stretch.start += slack;
    stretch.length -= slack;
}

bool starts_in_a_partition(const std::vector<TablePartition>& partitions)
{
    return std::any_of(partitions.begin(), partitions.end(),
                       [](const TablePartition& partition) { return partition.start_sector == 0; });
}

// The table and the disk disagree: told once, before the file system's own entries.
void tell_uncovered_file_system(WalkTally& tally, WalkHooks& hooks, const std::string& path)
{
    ++tally.errors;
    hooks.on_decision(Decision{DecisionKind::uncovered_file_system, path});
}

// When the walk ends, however it ends: the damage its reads met in the image as a whole,
// the file system's own records included (each hit's share is told with the hit).
struct FoundDamageTeller {
    DetailingHooks& hooks;
    const TSK_IMG_INFO* image;
    const std::string& name;
    bool wanted;  // not when the image's verification told it already
    ~FoundDamageTeller()
    {
        if (!wanted)
            return;
        const DamagedSectors damage = damage_within(image, 0, static_cast<std::uint64_t>(image->size));
        if (!damage.checksum.empty() || !damage.unreadable.empty())
            hooks.tell_damage(name, "read during the walk: " + describe_damage(damage));
    }
};

}  // namespace

ImageWalkResult walk_disk_image(const std::string& image, const WalkOptions& options,
                                const ImageOptions& image_options, WalkTally& tally,
                                ImageWalkHooks& outer_hooks)
{
    ImageWalkResult result;
    Image opened = open_image(image, result);
    if (!opened)
        return result;

    DetailingHooks hooks(outer_hooks, image_options, opened.get(), image);
    seed_damage(opened.get(), image_options.known_damage);
    const bool damage_known = !image_options.known_damage.checksum.empty() ||
                              !image_options.known_damage.unreadable.empty();
    const FoundDamageTeller found_damage{hooks, opened.get(), image, !damage_known};
    if (const EwfSetFacts* facts = ewf_facts_of(opened.get()))
        for (const std::string& sentence : facts->incomplete)
            hooks.tell_damage(image, "the set is incomplete: " + sentence);

    tsk_error_reset();
    Volumes volumes(tsk_vs_open(opened.get(), 0, TSK_VS_TYPE_DETECT));
    const DiskLayout layout = read_disk_layout(opened.get(), volumes.get());
    const std::vector<TablePartition>& partitions = layout.partitions;
    if (!layout.damage.empty())
        hooks.tell_damage(image, layout.damage);
    // A file system at the image's start that no partition covers is walked as partition 0
    // too, table or not: six planted bytes of a partition table must not hide a whole disk.
    std::uint64_t start_file_system_end = 0;  // the bytes of a file system walked as p0
    if (!starts_in_a_partition(partitions)) {
        tsk_error_reset();
        FileSystem whole(tsk_fs_open_img(opened.get(), 0, TSK_FS_TYPE_DETECT));
        const std::uint64_t image_size = static_cast<std::uint64_t>(opened->size);
        if (!whole && partitions.empty()) {
            hooks.enter_partition(0, 0, image_size, nullptr);
            result.detail = library_error_text();
            if (!test_as_volume(hooks, opened.get(), partition_prefix(image, 0).substr(0, image.size() + 3), 0,
                                image_size, options, tally))
                result.problem = ImageProblem::nothing_recognised;
            return result;
        }
        if (whole) {
            const std::string prefix = partition_prefix(image, 0);
            hooks.enter_partition(0, 0, image_size, whole.get());
            if (!partitions.empty())
                tell_uncovered_file_system(tally, hooks, prefix.substr(0, prefix.size() - 1));
            tell_file_system_past_end(hooks, image, whole.get(), 0, image_size);
            if (!bytes_of_units(whole->block_count, whole->block_size, start_file_system_end))
                start_file_system_end = image_size;
            result.end = walk_file_system(whole.get(), prefix, 0, options, image_options, tally, hooks);
            if (image_options.unallocated && result.end == WalkEnd::finished)
                result.end = test_unallocated_runs(whole.get(), prefix, options, tally, hooks);
            if (result.end == WalkEnd::stopped || partitions.empty())
                return result;
        }
    }

    for (const TablePartition& partition : partitions) {
        const std::string prefix = partition_prefix(image, partition.number);
        const std::string partition_path = prefix.substr(0, prefix.size() - 1);
        if (!partition.fits) {
            tell_partition_out_of_reach(hooks, partition_path, partition, layout.sector_size);
            continue;
        }
        const std::uint64_t offset = partition.offset, length = partition.length;
        // Nothing of it is in the image (cut short before it): one word, nothing to read.
        if (offset >= static_cast<std::uint64_t>(opened->size)) {
            hooks.tell_damage(partition_path, "this partition lies wholly past the image's end (byte " +
                                                  std::to_string(opened->size) + "); it starts at byte " +
                                                  std::to_string(offset) + " and is not walked");
            continue;
        }
        tell_partition_past_end(hooks, partition_path, offset + length, static_cast<std::uint64_t>(opened->size));
        tsk_error_reset();
        FileSystem file_system(
            tsk_fs_open_img(opened.get(), static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT));
        hooks.enter_partition(partition.number, offset, length, file_system.get());
        hooks.describe_table_entry(partition.slot, partition.type);
        if (!file_system && test_as_volume(hooks, opened.get(), partition_path, offset, length, options, tally))
            continue;
        if (!file_system) {
            ++tally.errors;
            Decision unreadable{DecisionKind::partition_unreadable, prefix.substr(0, prefix.size() - 1)};
            unreadable.size = length;
            hooks.on_decision(unreadable);
            continue;
        }
        result.end = walk_file_system(file_system.get(), prefix, offset, options, image_options,
                                      tally, hooks);
        if (image_options.unallocated && result.end == WalkEnd::finished)
            result.end = test_unallocated_runs(file_system.get(), prefix, options, tally, hooks);
        if (result.end == WalkEnd::stopped)
            return result;
    }
    // Space that no partition covers may hold a hidden volume: each stretch is tested as one.
    for (ByteStretch stretch : layout.unpartitioned) {
        if (stretch.start < start_file_system_end) {
            const std::uint64_t end = stretch.start + stretch.length;
            stretch.start = std::min(end, start_file_system_end);
            stretch.length = end - stretch.start;
        }
        // Below the floor lie the table's own alignment gaps; they are not counted at a gate.
        if (stretch.length < options.min_size)
            continue;
        skip_alignment_slack(opened.get(), stretch);
        const std::string path = unpartitioned_path(image, stretch);
        if (!hooks.keep_going(WalkProgress{tally, path})) {
            result.end = WalkEnd::stopped;
            return result;
        }
        hooks.enter_partition(0, stretch.start, stretch.length, nullptr);
        hooks.mark_unpartitioned();
        test_as_volume(hooks, opened.get(), path, stretch.start, stretch.length, options, tally);
    }
    return result;
}
