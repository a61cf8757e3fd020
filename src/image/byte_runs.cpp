// SPDX-License-Identifier: MIT
// A file's byte runs from the library's run list, checked for overflow and order.
#include "byte_runs.h"

#include "image_bytes.h"

#include <algorithm>

namespace {

// A run of `length` content bytes at `file_offset` that the image does not hold: they read
// as zeros.
ByteRun hole(std::uint64_t file_offset, std::uint64_t length)
{
    // The image offset is not set, as a hole has no place in the image.
    ByteRun run;
    run.file_offset = file_offset;
    run.length = length;
    run.zero_fill = true;
    return run;
}

}  // namespace

// The loop keeps one invariant: the runs pushed so far cover the content from 0 to `position` with
// no gap or overlap.
bool content_byte_runs(const TSK_FS_ATTR* attribute, std::uint64_t partition_offset, std::uint64_t block_size,
                       std::vector<ByteRun>& runs)
{
    runs.clear();
    // Every refusal goes through here, so a caller never sees a partly built list.
    const auto unknown = [&runs] {
        runs.clear();
        return false;
    };
    // A negative size counts as 0; the loop is then not entered and the result is true with no
    // runs.
    const std::uint64_t size = attribute->size > 0 ? static_cast<std::uint64_t>(attribute->size) : 0;
    const std::uint64_t initialised =
        attribute->nrd.initsize > 0 ? std::min(size, static_cast<std::uint64_t>(attribute->nrd.initsize)) : 0;
    // The content starts this many bytes into the first run; file offsets count from there.
    const std::uint64_t skipped = attribute->nrd.skiplen;
    std::uint64_t position = 0;
    for (const TSK_FS_ATTR_RUN* run = attribute->nrd.run; run && position < size; run = run->next) {
        std::uint64_t run_length = 0, run_start = 0, run_end = 0;
        if (!bytes_of_units(run->len, block_size, run_length) || !bytes_of_units(run->offset, block_size, run_start) ||
            !end_of(run_start, run_length, run_end))
            return unknown();
        if (run_end <= skipped)
            continue;
        // With blocks of 512 and 700 bytes skipped, a first run of two blocks has a cut of 700:
        // its content starts at file offset 0, holds 324 bytes, and lies 700 bytes past the run's
        // place in the image.
        const std::uint64_t cut = run_start < skipped ? skipped - run_start : 0;
        const std::uint64_t file_offset = run_start + cut - skipped;
        // A start before `position` means the run overlaps an earlier one or is out of order.
        if (file_offset < position)
            return unknown();
        const bool in_image = !(run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER));
        std::uint64_t image_offset = 0, first_block = 0;
        // Holes skip these checks because their address is not used. `run_end` is reused as
        // scratch: the last call just proves that the run's end in the image does not overflow.
        if (in_image && (!bytes_of_units(run->addr, block_size, first_block) ||
                         !end_of(partition_offset, first_block, image_offset) ||
                         !end_of(image_offset, cut, image_offset) || !end_of(image_offset, run_length - cut, run_end)))
            return unknown();
        if (file_offset > position)
            runs.push_back(hole(position, std::min(file_offset, size) - position));
        // A run that starts past the size is clamped to it, which makes the length 0 and ends the
        // loop.
        position = std::min(file_offset, size);
        const std::uint64_t length = std::min(run_length - cut, size - position);
        if (length == 0)
            continue;
        if (!in_image) {
            runs.push_back(hole(position, length));
        } else {
            // For 4096 bytes at position 0 with 1000 initialised, 1000 are written as stored and
            // the other 3096 as zeros that keep their image offset.
            const std::uint64_t written = position < initialised ? std::min(length, initialised - position) : 0;
            if (written > 0)
                runs.push_back({position, image_offset, written, true, false});
            if (written < length)
                runs.push_back({position + written, image_offset + written, length - written, true, true});
        }
        position += length;
    }
    if (position < size)
        runs.push_back(hole(position, size - position));
    return true;
}
