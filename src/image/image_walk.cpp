// SPDX-License-Identifier: MIT
// The disk-image walk: the image opened, its partitions taken in table order, and each file
// system walked (file_system_walk.h) or, where there is none, the partition tested as one volume.
#include "image_walk.h"

#include "ewf_image.h"
#include "file_system_walk.h"
#include "image_bytes.h"
#include "image_open.h"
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

// Where a partition lies in bytes; false, with the damage told, when the table places it
// past any offset an image can have (its sectors times the sector size do not fit).
bool partition_bytes(DetailingHooks& hooks, const std::string& path, const TSK_VS_PART_INFO* partition,
                     unsigned block_size, std::uint64_t& offset, std::uint64_t& length)
{
    std::uint64_t end = 0;
    if (bytes_of_units(partition->start, block_size, offset) && bytes_of_units(partition->len, block_size, length) &&
        end_of(offset, length, end))
        return true;
    hooks.tell_damage(path, "the partition table places this partition at sector " + std::to_string(partition->start) +
                                ", " + std::to_string(partition->len) + " sectors of " + std::to_string(block_size) +
                                " bytes long: past any byte an image can have; it is not walked");
    return false;
}

// A table that places a partition beyond the image's end: the image was cut short.
void tell_partition_past_end(DetailingHooks& hooks, const std::string& path, std::uint64_t end,
                             std::uint64_t image_size)
{
    if (end > image_size)
        hooks.tell_damage(path, "the image ends at byte " + std::to_string(image_size) +
                                    ", before this partition's end at byte " + std::to_string(end));
}

// The allocated partitions in the order of their table entries (the library lists them
// by start sector).
std::vector<const TSK_VS_PART_INFO*> allocated_partitions(const TSK_VS_INFO* volumes)
{
    std::vector<const TSK_VS_PART_INFO*> partitions;
    for (TSK_PNUM_T index = 0; index < volumes->part_count; ++index) {
        const TSK_VS_PART_INFO* partition = tsk_vs_part_get(volumes, index);
        if (partition && (partition->flags & TSK_VS_PART_FLAG_ALLOC))
            partitions.push_back(partition);
    }
    std::stable_sort(partitions.begin(), partitions.end(),
                     [](const TSK_VS_PART_INFO* left, const TSK_VS_PART_INFO* right) {
                         return std::make_pair(left->table_num, left->slot_num) <
                                std::make_pair(right->table_num, right->slot_num);
                     });
    return partitions;
}

bool starts_in_a_partition(const std::vector<const TSK_VS_PART_INFO*>& partitions)
{
    return std::any_of(partitions.begin(), partitions.end(),
                       [](const TSK_VS_PART_INFO* partition) { return partition->start == 0; });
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
    const std::string missing = missing_segment(container_of(opened.get()));
    if (!missing.empty())
        hooks.tell_damage(image, "segment " + missing + " is missing");
    seed_damage(opened.get(), image_options.known_damage);
    const bool damage_known = !image_options.known_damage.checksum.empty() ||
                              !image_options.known_damage.unreadable.empty();
    const FoundDamageTeller found_damage{hooks, opened.get(), image, !damage_known};
    if (const EwfSetFacts* facts = ewf_facts_of(opened.get()))
        for (const std::string& sentence : facts->incomplete)
            hooks.tell_damage(image, "the set is incomplete: " + sentence);

    tsk_error_reset();
    Volumes volumes(tsk_vs_open(opened.get(), 0, TSK_VS_TYPE_DETECT));
    const std::vector<const TSK_VS_PART_INFO*> partitions =
        volumes ? allocated_partitions(volumes.get()) : std::vector<const TSK_VS_PART_INFO*>{};
    // A file system at the image's start that no partition covers is walked as partition 0
    // too, table or not: six planted bytes of a partition table must not hide a whole disk.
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
            result.end = walk_file_system(whole.get(), prefix, 0, options, image_options, tally, hooks);
            if (image_options.unallocated && result.end == WalkEnd::finished)
                result.end = test_unallocated_runs(whole.get(), prefix, options, tally, hooks);
            if (result.end == WalkEnd::stopped || partitions.empty())
                return result;
        }
    }

    std::size_t number = 0;
    for (const TSK_VS_PART_INFO* partition : partitions) {
        const std::string prefix = partition_prefix(image, ++number);
        const std::string partition_path = prefix.substr(0, prefix.size() - 1);
        std::uint64_t offset = 0, length = 0;
        if (!partition_bytes(hooks, partition_path, partition, volumes->block_size, offset, length))
            continue;
        tell_partition_past_end(hooks, partition_path, offset + length, static_cast<std::uint64_t>(opened->size));
        tsk_error_reset();
        FileSystem file_system(
            tsk_fs_open_img(opened.get(), static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT));
        hooks.enter_partition(static_cast<unsigned>(number), offset, length, file_system.get());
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
            break;
    }
    return result;
}
