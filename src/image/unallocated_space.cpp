// SPDX-License-Identifier: MIT
// Runs of unallocated blocks found with the library's block walk and tested as volumes.
#include "unallocated_space.h"

#include "image_bytes.h"

#include <vector>

namespace {

// Joins a file system's unallocated blocks into contiguous runs and tests the long enough ones as
// volumes. The library's walk calls collect_block for each address, and the collector behind its
// data pointer grows the current run or closes it. test_unallocated_runs turns the kept runs into
// byte ranges of the image only after the walk has returned.
struct BlockRun {
    TSK_DADDR_T first = 0;
    TSK_DADDR_T count = 0;
};

// The block walk hands over unallocated blocks in address order; runs shorter than the
// floor are dropped at once, so that a fragmented free space costs no memory.
struct RunCollector {
    std::uint64_t floor_blocks = 1;
    BlockRun current;
    std::vector<BlockRun> runs;

    void close_current()
    {
        // The floor is at least 1, so the empty run present before the first block is dropped here
        // too.
        if (current.count >= floor_blocks)
            runs.push_back(current);
        current = {};
    }
};

TSK_WALK_RET_ENUM collect_block(const TSK_FS_BLOCK* block, void* data)
{
    auto& collector = *static_cast<RunCollector*>(data);
    // With first 10 and count 3, only block 13 extends the run; any other address closes it.
    if (collector.current.count > 0 && block->addr == collector.current.first + collector.current.count) {
        ++collector.current.count;
        return TSK_WALK_CONT;
    }
    collector.close_current();
    collector.current = {block->addr, 1};
    return TSK_WALK_CONT;
}

}  // namespace

WalkEnd test_unallocated_runs(TSK_FS_INFO* file_system, const std::string& prefix, const WalkOptions& options,
                              WalkTally& tally, DetailingHooks& hooks)
{
    const std::uint64_t block_size = file_system->block_size;
    if (block_size == 0 || file_system->block_count == 0)
        return WalkEnd::finished;
    RunCollector collector;
    // Rounds up to whole blocks: a minimum of 10000 bytes with 4096-byte blocks gives 3, and a
    // minimum of 0 gives 1.
    collector.floor_blocks = std::max<std::uint64_t>(1, (options.min_size + block_size - 1) / block_size);
    tsk_error_reset();
    // AONLY: the library hands over addresses without reading the blocks' contents.
    const uint8_t failed = tsk_fs_block_walk(file_system, file_system->first_block, file_system->last_block,
                                             static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(
                                                 TSK_FS_BLOCK_WALK_FLAG_UNALLOC | TSK_FS_BLOCK_WALK_FLAG_AONLY),
                                             collect_block, &collector);
    // No later block closes the last run, so without this call it would be lost.
    collector.close_current();
    const std::string unallocated_path = prefix + "unallocated";
    // A failed walk is told but does not end the work: the runs gathered before the failure are
    // still tested.
    if (failed)
        hooks.tell_damage(unallocated_path, "the file system's unallocated blocks cannot all be listed: " +
                                                library_error_text());
    const auto partition_offset = static_cast<std::uint64_t>(file_system->offset);
    for (const BlockRun& run : collector.runs) {
        std::uint64_t start = 0, length = 0, offset = 0, end = 0;
        // Block numbers count from the file system's start, so its offset is added: at 1048576,
        // block 10 of 4096 bytes lies at byte 1089536.
        if (!bytes_of_units(run.first, block_size, start) || !bytes_of_units(run.count, block_size, length) ||
            !end_of(partition_offset, start, offset) || !end_of(offset, length, end)) {
            hooks.tell_damage(unallocated_path, "a run of unallocated blocks at block " + std::to_string(run.first) +
                                                    " lies past any byte an image can have");
            continue;
        }
        const std::string path = unallocated_path + "@" + std::to_string(offset) + "-" + std::to_string(end);
        ++tally.entries;
        // A stop here leaves the run counted as an entry but not as a file, since it was never
        // tested.
        if (!hooks.keep_going(WalkProgress{tally, path}))
            return WalkEnd::stopped;
        ++tally.files;
        test_as_volume(hooks, file_system->img_info, path, offset, length, options, tally, true);
    }
    return WalkEnd::finished;
}
