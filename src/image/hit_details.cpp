// SPDX-License-Identifier: MIT
// A hit's details read from the image while its file is open; volumes; signs of damage.
#include "hit_details.h"

#include "byte_runs.h"
#include "candidate_check.h"
#include "evidence_files.h"
#include "ewf_image.h"
#include "image_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::uint32_t permission_bits = 07777;

FileTime library_time(time_t seconds, std::uint32_t nanoseconds)
{
    if (seconds == 0)
        return {};
    return FileTime{true, static_cast<std::int64_t>(seconds), nanoseconds};
}

// File systems whose metadata holds a Unix owner and mode; on the others the library
// gives zeros that mean nothing.
bool keeps_owner(TSK_FS_TYPE_ENUM type)
{
    return TSK_FS_TYPE_ISEXT(type) || TSK_FS_TYPE_ISFFS(type) || TSK_FS_TYPE_ISHFS(type);
}

// The attribute that holds the item's content: the named stream, or the file's default one.
const TSK_FS_ATTR* content_attribute(const TestedItem& item)
{
    if (item.stream)
        return item.stream;
    tsk_error_reset();
    return tsk_fs_file_attr_get(item.file);
}

// Where a non-resident attribute's content lies in the image (content_byte_runs). False
// when its runs' numbers cannot be told: the runs are then unknown.
bool add_byte_runs(const TSK_FS_ATTR* attribute, std::uint64_t partition_offset, std::uint64_t block_size,
                   ImageHit& details)
{
    if (!attribute || !(attribute->flags & TSK_FS_ATTR_NONRES))
        return true;
    details.byte_runs_known = content_byte_runs(attribute, partition_offset, block_size, details.byte_runs);
    return details.byte_runs_known;
}

// The stretches of an attribute's content that its runs hold, in the content's own offsets
// and in order; the sparse runs between them are holes. False when the runs cannot tell:
// resident, compressed or encrypted content, or numbers that overflow. A run the library
// could not place (filler) counts as data, so that reading it tells what is wrong.
bool data_stretches(const TSK_FS_ATTR* attribute, std::uint64_t block_size, std::uint64_t size,
                    std::vector<ByteRun>& stretches)
{
    if (!attribute || !(attribute->flags & TSK_FS_ATTR_NONRES) ||
        (attribute->flags & (TSK_FS_ATTR_COMP | TSK_FS_ATTR_ENC)))
        return false;
    for (const TSK_FS_ATTR_RUN* run = attribute->nrd.run; run; run = run->next) {
        if (run->flags & TSK_FS_ATTR_RUN_FLAG_SPARSE)
            continue;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(run->offset), block_size, &start) ||
            __builtin_mul_overflow(static_cast<std::uint64_t>(run->offset) + run->len, block_size, &end))
            return false;
        if (start < size)
            stretches.push_back({start, 0, std::min(end, size) - start, true, false});
    }
    std::sort(stretches.begin(), stretches.end(),
              [](const ByteRun& one, const ByteRun& other) { return one.file_offset < other.file_offset; });
    return true;
}

class VolumeSource : public SampleSource {
public:
    VolumeSource(TSK_IMG_INFO* image, std::uint64_t offset) : image_(image), offset_(offset) {}

    long read_sample(unsigned char* buffer, std::size_t count, int& error) override
    {
        tsk_error_reset();
        const ssize_t read =
            tsk_img_read(image_, static_cast<TSK_OFF_T>(offset_), reinterpret_cast<char*>(buffer), count);
        if (read < 0) {
            failure = library_error_text();
            error = EIO;
            return -1;
        }
        return static_cast<long>(read);
    }

    std::string failure;

private:
    TSK_IMG_INFO* image_;
    std::uint64_t offset_;
};

}  // namespace

DetailingHooks::DetailingHooks(ImageWalkHooks& outer, const ImageOptions& options, TSK_IMG_INFO* image,
                               const std::string& image_name)
    : outer_(outer), options_(options), image_(image), image_name_(image_name)
{
}

void DetailingHooks::enter_partition(unsigned number, std::uint64_t offset, std::uint64_t length,
                                     TSK_FS_INFO* file_system)
{
    partition_ = number;
    partition_offset_ = offset;
    partition_length_ = length;
    file_system_ = file_system;
    slot_known_ = false;
    slot_ = 0;
    type_.clear();
    unpartitioned_ = false;
}

void DetailingHooks::on_decision(const Decision& decision)
{
    // A file inside a file system that cannot be read is told by the walk with the library's
    // reason (tell_unreadable), in place of the bare error number; the parent logs the
    // decision when it hears of it.
    if (decision.kind == DecisionKind::chi_square_unreadable && !item.volume && file_system_)
        return;
    outer_.on_decision(decision);
}

bool DetailingHooks::describe_file(ImageHit& details) const
{
    const TSK_FS_META& meta = *item.file->meta;
    details.file_system_path = item.file_system_path;
    details.inode = static_cast<std::uint64_t>(meta.addr);
    details.address = std::to_string(meta.addr);
    const TSK_FS_ATTR* attribute = content_attribute(item);
    if (TSK_FS_TYPE_ISNTFS(file_system_->ftype) && attribute)
        details.address += "-" + std::to_string(static_cast<unsigned>(attribute->type)) + "-" +
                           std::to_string(attribute->id);
    details.accessed = library_time(meta.atime, meta.atime_nano);
    details.changed = library_time(meta.ctime, meta.ctime_nano);
    details.born = library_time(meta.crtime, meta.crtime_nano);
    if (TSK_FS_TYPE_ISEXT(file_system_->ftype))
        details.deleted_at = library_time(meta.time2.ext2.dtime, meta.time2.ext2.dtime_nano);
    if (keeps_owner(file_system_->ftype)) {
        details.owner_known = details.mode_known = true;
        details.owner = static_cast<std::uint32_t>(meta.uid);
        details.group = static_cast<std::uint32_t>(meta.gid);
        details.mode = static_cast<std::uint32_t>(meta.mode) & permission_bits;
    }
    return add_byte_runs(attribute, partition_offset_, file_system_->block_size, details);
}

void DetailingHooks::copy_content_of(const Hit& hit, ImageHit& details)
{
    const TestedItem& tested = item;
    TSK_IMG_INFO* image = image_;
    const std::uint64_t volume_offset = tested.offset;
    bool damaged = false;
    ContentSource source;
    source.size = hit.facts.size;
    source.allocated = hit.facts.size;
    if (details.byte_runs_known) {
        source.allocated = 0;
        for (const ByteRun& run : details.byte_runs)
            if (run.image_bytes && !run.zero_fill)
                source.allocated += run.length;
    }
    source.reader = [&](std::uint64_t offset, unsigned char* buffer, std::size_t count, std::string& error) -> long {
        tsk_error_reset();
        char* into = reinterpret_cast<char*>(buffer);
        const auto at = static_cast<TSK_OFF_T>(offset);
        const ssize_t read = tested.volume ? tsk_img_read(image, at + static_cast<TSK_OFF_T>(volume_offset), into, count)
                             : tested.stream ? tsk_fs_attr_read(tested.stream, at, into, count, TSK_FS_FILE_READ_FLAG_NONE)
                                             : tsk_fs_file_read(tested.file, at, into, count, TSK_FS_FILE_READ_FLAG_NONE);
        if (read < 0) {
            damaged = is_image_read_error();
            error = library_error_text();
        }
        return static_cast<long>(read);
    };
    std::vector<ByteRun> stretches;
    std::size_t next_stretch = 0;  // the pass asks at offsets that only grow
    if (!tested.volume && data_stretches(content_attribute(tested), file_system_->block_size, source.size, stretches))
        source.data_map = [&](std::uint64_t from, std::uint64_t& start, std::uint64_t& end) {
            while (next_stretch < stretches.size() &&
                   stretches[next_stretch].file_offset + stretches[next_stretch].length <= from)
                ++next_stretch;
            start = end = source.size;
            if (next_stretch < stretches.size()) {
                start = std::max(from, stretches[next_stretch].file_offset);
                end = stretches[next_stretch].file_offset + stretches[next_stretch].length;
            }
            return 0;
        };
    const CopyFolder* folder = nullptr;
    const std::pair<unsigned, std::uint64_t> identity{partition_, details.inode};
    // Only a file's own content has other names; a volume or a named stream has none.
    const bool linked = !tested.volume && !tested.stream && tested.file->meta && tested.file->meta->nlink > 1;
    const auto first_copy = linked ? first_copies_.find(identity) : first_copies_.end();
    if (!options_.content.extract_folder.empty() && first_copy == first_copies_.end()) {
        if (!copy_folder_ && copy_folder_error_.empty()) {
            auto opened = std::make_unique<CopyFolder>();
            copy_folder_error_ = open_extract_folder(options_.content, *opened);
            if (copy_folder_error_.empty())
                copy_folder_ = std::move(opened);
        }
        folder = copy_folder_.get();
    }
    ContentResult result = copy_content(options_.content.algorithms, folder, hit.number, source,
                                        [this](std::uint64_t bytes) {
                                            outer_.on_content_progress(bytes);
                                            return true;
                                        });
    if (first_copy != first_copies_.end())
        result.extracted = first_copy->second;
    else if (linked && !result.extracted.empty())
        first_copies_.emplace(identity, result.extracted);
    if (folder == nullptr && first_copy == first_copies_.end() && !copy_folder_error_.empty() && result.error.empty())
        result.error = "cannot open " + options_.content.extract_folder + ": " + copy_folder_error_;
    details.hashes = result.hashes;
    details.extracted = result.extracted;
    details.content_error = result.error;
    details.copy_failed = result.copy_failed || (folder == nullptr && !copy_folder_error_.empty());
    if (damaged && !tested.deleted)
        tell_damage(hit.path, "read error inside the image: " + result.error);
}

void DetailingHooks::on_hit(const Hit& hit)
{
    ImageHit details;
    details.image = image_name_;
    details.partition = partition_;
    details.partition_offset = partition_offset_;
    details.slot_known = slot_known_;
    details.partition_slot = slot_;
    details.partition_type = type_;
    details.unpartitioned = unpartitioned_;
    details.deleted = item.deleted;
    details.volume = item.volume;
    details.unallocated = item.unallocated;
    if (item.volume) {
        details.byte_runs_known = true;
        details.byte_runs.push_back({0, item.offset, item.length, true, false});
    } else if (!describe_file(details)) {
        tell_damage(hit.path, "a run of its content lies past any byte an image can have or out of file order; "
                              "its byte runs are not known");
    }
    if (options_.content.wanted())
        copy_content_of(hit, details);
    tell_damage_within(hit, details);
    outer_.on_image_hit(hit, details);
}

void DetailingHooks::tell_damage_within(const Hit& hit, ImageHit& details)
{
    DamagedSectors damage;
    for (const ByteRun& run : details.byte_runs) {
        if (!run.image_bytes)
            continue;
        DamagedSectors within = damage_within(image_, run.image_offset, run.length);
        damage.checksum.insert(damage.checksum.end(), within.checksum.begin(), within.checksum.end());
        damage.unreadable.insert(damage.unreadable.end(), within.unreadable.begin(), within.unreadable.end());
    }
    if (damage.checksum.empty() && damage.unreadable.empty())
        return;
    const std::string reason = describe_damage(damage);
    tell_damage(hit.path, "its bytes lie in damaged sectors: " + reason);
    if (!details.hashes.empty() && details.content_error.empty())
        details.content_error = reason;
}

bool test_as_volume(DetailingHooks& hooks, TSK_IMG_INFO* image, const std::string& path, std::uint64_t offset,
                    std::uint64_t length, const WalkOptions& options, WalkTally& tally, bool unallocated)
{
    hooks.item = TestedItem{};
    hooks.item.volume = true;
    hooks.item.unallocated = unallocated;
    hooks.item.offset = offset;
    hooks.item.length = length;
    FileFacts facts;
    facts.size = length;
    facts.partition_offset = offset;
    VolumeSource source(image, offset);
    const int hits_before = tally.hits;
    check_candidate(path, facts, source, options, tally, hooks);
    if (!source.failure.empty())
        hooks.tell_damage(path, "read error inside the image: " + source.failure);
    return tally.hits > hits_before;
}
