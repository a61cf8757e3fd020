// SPDX-License-Identifier: MIT
// Hashes and copies of hits in folders, read through the file's own map of its holes.
#include "folder_copies.h"

#include "file_access.h"

// Gives one hit its hashes and its copy by opening the file and handing copy_content two
// callbacks, one that reads bytes and one that finds the next stretch of data. The map
// first_copies_ carries state from call to call: a file with several names is copied under the
// first name that succeeds, and later names report that copy.
ContentResult FolderHitContent::take(const Hit& hit, const FileDetails* details, const ContentProgress& progress)
{
    ContentResult result;
    const std::uint64_t device = details ? details->device : 0;
    // Files with one name need no entry: only those with more are looked up and kept.
    const bool linked = details && details->links > 1;
    const std::pair<std::uint64_t, std::uint64_t> identity{device, hit.facts.inode};
    const auto first_copy = linked ? first_copies_.find(identity) : first_copies_.end();
    const bool copied_before = first_copy != first_copies_.end();
    // With no hashes asked for, a later name has nothing left to read, so the file is not even
    // opened.
    if (copied_before && algorithms_.empty()) {
        result.extracted = first_copy->second;
        return result;
    }
    OpenFile file;
    if (const int error = open_file_to_read(hit.path, device, hit.facts.inode, file)) {
        result.error = describe_system_error(error);
        return result;
    }
    ContentSource source;
    source.size = hit.facts.size;
    source.allocated = details ? details->allocated : hit.facts.size;
    source.reader = [&file](std::uint64_t offset, unsigned char* buffer, std::size_t count, std::string& error) -> long {
        std::size_t read = 0;
        if (const int failure = read_block_at(file, offset, buffer, count, read)) {
            error = describe_system_error(failure);
            return -1;
        }
        return static_cast<long>(read);
    };
    // Both callbacks hold references to locals of this call, so copy_content must be done with
    // them when it returns.
    source.data_map = [&file, &source](std::uint64_t from, std::uint64_t& start, std::uint64_t& end) {
        return next_data_stretch(file, from, source.size, start, end);
    };
    result = copy_content(algorithms_, copied_before ? nullptr : folder_, hit.number, source, progress);
    // Only a copy that was made is remembered; after a failed one, the file's next name tries
    // again.
    if (copied_before)
        result.extracted = first_copy->second;
    else if (linked && !result.extracted.empty())
        first_copies_.emplace(identity, result.extracted);
    return result;
}
