// SPDX-License-Identifier: MIT
// A hit's details read from the image while its file is open; volumes; signs of damage.
#include "hit_details.h"

#include "candidate_check.h"
#include "evidence_files.h"
#include "image_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Turns each hit into a full ImageHit while the tested file or volume is still at hand. The walk
// first sets the partition with enter_partition and the item under test; on_hit then combines
// both, gathers metadata and byte runs, hashes or copies the content if wanted, and passes the
// result to the outer hooks. The byte runs come before the copy because the copy takes its
// allocated size from them. test_as_volume feeds a stretch without a file system through the same
// path, while missing_segment stands apart and looks only at the names of an EnCase set.
constexpr std::uint32_t permission_bits = 07777;

FileTime library_time(time_t seconds, std::uint32_t nanoseconds)
{
    // Zero seconds is taken as no time recorded, whatever the nanoseconds say.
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
    // The lookup can give null, and both run functions below accept that. Clearing the error first
    // keeps an older failure from being taken for this one.
    tsk_error_reset();
    return tsk_fs_file_attr_get(item.file);
}

// Where a non-resident attribute's content lies in the image; sparse and lost stretches
// are not in the image and are left out. False when a run's numbers put it past any offset
// an image can have: the runs are then unknown.
bool add_byte_runs(const TSK_FS_ATTR* attribute, std::uint64_t partition_offset, std::uint64_t block_size,
                   ImageHit& details)
{
    // Resident content lies inside the file's metadata and has no runs. That is no damage, so the
    // result is true while byte_runs_known stays unset.
    if (!attribute || !(attribute->flags & TSK_FS_ATTR_NONRES))
        return true;
    details.byte_runs_known = true;
    // Counting down from the content's size keeps the slack of the last block out. For 5000 bytes
    // in one run of two 4096-byte blocks, the run is recorded with 5000 bytes, not 8192.
    std::uint64_t left = static_cast<std::uint64_t>(attribute->size);
    for (const TSK_FS_ATTR_RUN* run = attribute->nrd.run; run && left > 0; run = run->next) {
        std::uint64_t run_length = 0, start = 0, offset = 0;
        if (!bytes_of_units(run->len, block_size, run_length) || !bytes_of_units(run->addr, block_size, start) ||
            !end_of(partition_offset, start, offset)) {
            // Runs already gathered are dropped too, since a partial list would look like a
            // complete one.
            details.byte_runs_known = false;
            details.byte_runs.clear();
            return false;
        }
        const std::uint64_t length = std::min(left, run_length);
        // Taken off before the sparse test, because a hole uses up its share of the file's size. A
        // 12288-byte file of data, hole and data in 4096-byte blocks gives two runs of 4096 bytes.
        left -= length;
        if (run->flags & (TSK_FS_ATTR_RUN_FLAG_SPARSE | TSK_FS_ATTR_RUN_FLAG_FILLER))
            continue;
        details.byte_runs.push_back({offset, length});
    }
    return true;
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
        // run->offset is the place within the content, whereas add_byte_runs uses run->addr, the
        // place in the file system.
        if (__builtin_mul_overflow(static_cast<std::uint64_t>(run->offset), block_size, &start) ||
            __builtin_mul_overflow(static_cast<std::uint64_t>(run->offset) + run->len, block_size, &end))
            return false;
        // Runs that begin at or past the size hold only slack and are left out; one that crosses
        // it is cut there.
        if (start < size)
            stretches.push_back({start, std::min(end, size) - start});
    }
    // The data map in copy_content_of moves through this list in one direction only, so an
    // unsorted list would make it skip data.
    std::sort(stretches.begin(), stretches.end(),
              [](const ByteRun& one, const ByteRun& other) { return one.offset < other.offset; });
    return true;
}

// Gives check_candidate the first bytes of a stretch of the image. There is no read position: each
// call starts again at offset_.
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

    // Holds the library's text of a failed read, which the error number EIO cannot carry, so that
    // test_as_volume can tell it after the check. A later good read does not clear it.
    std::string failure;

private:
    TSK_IMG_INFO* image_;
    std::uint64_t offset_;
};

// Tells whether a segment's name ends in the extension of the `index`th segment of a
// series whose first one ends in `first` ("E01": E01 ... E99, then EAA, EAB, ...).
std::string segment_extension(const std::string& first, std::size_t index)
{
    // Only the two digits are replaced, so the letter and its case stay as in the first segment:
    // from "E01", index 11 gives "E12". `first` must have at least three characters.
    std::string extension = first;
    const std::size_t number = index + 1;
    if (number < 100) {
        extension[1] = static_cast<char>('0' + number / 10);
        extension[2] = static_cast<char>('0' + number % 10);
        return extension;
    }
    return {};  // letter-numbered segments (past 99) are not checked
}

}  // namespace

// Returns the full name of the first segment found missing, or an empty string when none is, when
// the image is no EnCase set, or when its names do not follow the numbering.
std::string missing_segment(const TSK_IMG_INFO* image)
{
    if (image->itype != TSK_IMG_TYPE_EWF_EWF || image->num_img < 1 || !image->images)
        return {};
    const std::string first = library_text(image->images[0]);
    if (first.size() < 4 || first[first.size() - 4] != '.')
        return {};
    const std::string stem = first.substr(0, first.size() - 3);
    const std::string first_extension = first.substr(first.size() - 3);
    for (int index = 0; index < image->num_img; ++index) {
        const std::string expected = segment_extension(first_extension, static_cast<std::size_t>(index));
        if (expected.empty())
            return {};
        // The comparison is by position in the list. With E01 and E03 present, index 1 expects E02
        // and that name is returned; a set opened at E02 is told as lacking E01 at once.
        if (library_text(image->images[index]) != stem + expected)
            return stem + expected;
    }
    // The library stops looking at the first gap: a later segment that is there shows
    // that the one after the last found is missing.
    for (std::size_t index = static_cast<std::size_t>(image->num_img) + 1;; ++index) {
        // This also ends the loop: from index 99 on the extension is empty.
        const std::string later = segment_extension(first_extension, index);
        if (later.empty())
            return {};
        // With E01 to E03 found, the search starts at E05. If that or a later file is there, E04
        // is the one reported.
        if (is_regular_file_at(stem + later))
            return stem + segment_extension(first_extension, static_cast<std::size_t>(image->num_img));
    }
}

// The hooks, options and image name are kept as references, so the caller's objects must outlive
// this one.
DetailingHooks::DetailingHooks(ImageWalkHooks& outer, const ImageOptions& options, TSK_IMG_INFO* image,
                               const std::string& image_name)
    : outer_(outer), options_(options), image_(image), image_name_(image_name)
{
}

// Must come before any item of the partition is tested: the offset is added to every run and
// volume read, and the number is part of the key for files with several names. A null file system
// suits only volumes, since the file path reads it unchecked.
void DetailingHooks::enter_partition(unsigned number, std::uint64_t offset, std::uint64_t length,
                                     TSK_FS_INFO* file_system)
{
    partition_ = number;
    partition_offset_ = offset;
    partition_length_ = length;
    file_system_ = file_system;
}

bool DetailingHooks::describe_file(ImageHit& details) const
{
    // item.file and its metadata must be present here; on_hit comes this way only for items that
    // are not volumes.
    const TSK_FS_META& meta = *item.file->meta;
    details.file_system_path = item.file_system_path;
    details.inode = static_cast<std::uint64_t>(meta.addr);
    details.address = std::to_string(meta.addr);
    const TSK_FS_ATTR* attribute = content_attribute(item);
    // NTFS can hold several streams in one file, so the attribute's type and id are added to the
    // inode: inode 64 with type 128 and id 3 becomes "64-128-3".
    if (TSK_FS_TYPE_ISNTFS(file_system_->ftype) && attribute)
        details.address += "-" + std::to_string(static_cast<unsigned>(attribute->type)) + "-" +
                           std::to_string(attribute->id);
    details.accessed = library_time(meta.atime, meta.atime_nano);
    details.changed = library_time(meta.ctime, meta.ctime_nano);
    details.born = library_time(meta.crtime, meta.crtime_nano);
    // time2 is a union whose members depend on the file system, so the ext2 deletion time may be
    // read only for the ext family.
    if (TSK_FS_TYPE_ISEXT(file_system_->ftype))
        details.deleted_at = library_time(meta.time2.ext2.dtime, meta.time2.ext2.dtime_nano);
    if (keeps_owner(file_system_->ftype)) {
        details.owner_known = details.mode_known = true;
        details.owner = static_cast<std::uint32_t>(meta.uid);
        details.group = static_cast<std::uint32_t>(meta.gid);
        details.mode = static_cast<std::uint32_t>(meta.mode) & permission_bits;
    }
    // This comes last so that the times, owner and address are already filled in when the runs
    // turn out to be unusable.
    return add_byte_runs(attribute, partition_offset_, file_system_->block_size, details);
}

void DetailingHooks::copy_content_of(const Hit& hit, ImageHit& details)
{
    const TestedItem& tested = item;
    TSK_IMG_INFO* image = image_;
    const std::uint64_t volume_offset = partition_offset_;
    bool damaged = false;
    ContentSource source;
    source.size = hit.facts.size;
    source.allocated = hit.facts.size;
    // Known runs leave out holes, so their sum can be less than the size. Without them the whole
    // size is taken as allocated.
    if (details.byte_runs_known) {
        source.allocated = 0;
        for (const ByteRun& run : details.byte_runs)
            source.allocated += run.length;
    }
    source.reader = [&](std::uint64_t offset, unsigned char* buffer, std::size_t count, std::string& error) -> long {
        tsk_error_reset();
        char* into = reinterpret_cast<char*>(buffer);
        const auto at = static_cast<TSK_OFF_T>(offset);
        // Files and streams are read at offsets within their content, but a volume needs its place
        // in the image added: offset 4096 in a partition at 1048576 is read at 1052672.
        const ssize_t read = tested.volume ? tsk_img_read(image, at + static_cast<TSK_OFF_T>(volume_offset), into, count)
                             : tested.stream ? tsk_fs_attr_read(tested.stream, at, into, count, TSK_FS_FILE_READ_FLAG_NONE)
                                             : tsk_fs_file_read(tested.file, at, into, count, TSK_FS_FILE_READ_FLAG_NONE);
        if (read < 0) {
            // The library's error must be examined right after the failed read, because the next
            // read resets it. The flag outlives the reader and decides below whether the hit is
            // told as damaged.
            damaged = is_image_read_error();
            error = library_error_text();
        }
        return static_cast<long>(read);
    };
    std::vector<ByteRun> stretches;
    std::size_t next_stretch = 0;  // the pass asks at offsets that only grow
    if (!tested.volume && data_stretches(content_attribute(tested), file_system_->block_size, source.size, stretches))
        source.data_map = [&](std::uint64_t from, std::uint64_t& start, std::uint64_t& end) {
            // Stretches that end at or before `from` are done with. For data at 0 to 4096 and 8192
            // to 12288, asking from 4096 passes the first and answers 8192 to 12288.
            while (next_stretch < stretches.size() &&
                   stretches[next_stretch].offset + stretches[next_stretch].length <= from)
                ++next_stretch;
            // Start and end both at the size mean that no data is left, which covers a hole at the
            // end of the file.
            start = end = source.size;
            if (next_stretch < stretches.size()) {
                start = std::max(from, stretches[next_stretch].offset);
                end = stretches[next_stretch].offset + stretches[next_stretch].length;
            }
            return 0;
        };
    const CopyFolder* folder = nullptr;
    // The inode is set by describe_file, so that must have run for a file. The partition number is
    // needed as well, since inode numbers repeat between file systems.
    const std::pair<unsigned, std::uint64_t> identity{partition_, details.inode};
    // Only a file's own content has other names; a volume or a named stream has none.
    const bool linked = !tested.volume && !tested.stream && tested.file->meta && tested.file->meta->nlink > 1;
    // The end iterator stands for "no earlier copy", both for a first name and for an item that
    // cannot have other names.
    const auto first_copy = linked ? first_copies_.find(identity) : first_copies_.end();
    if (!options_.content.extract_folder.empty() && first_copy == first_copies_.end()) {
        // A failed opening is remembered by its error text and not tried again for each later hit.
        if (!copy_folder_ && copy_folder_error_.empty()) {
            auto opened = std::make_unique<CopyFolder>();
            copy_folder_error_ = open_extract_folder(options_.content, *opened);
            if (copy_folder_error_.empty())
                copy_folder_ = std::move(opened);
        }
        folder = copy_folder_.get();
    }
    // Runs even with a null folder, as for a later name of a file already copied: the hashes in
    // the result are used either way.
    ContentResult result = copy_content(options_.content.algorithms, folder, hit.number, source,
                                        [this](std::uint64_t bytes) {
                                            outer_.on_content_progress(bytes);
                                            return true;
                                        });
    // A later name reports the path of the first copy. Only a copy that gave a path is remembered,
    // so after a failed one the next name tries again.
    if (first_copy != first_copies_.end())
        result.extracted = first_copy->second;
    else if (linked && !result.extracted.empty())
        first_copies_.emplace(identity, result.extracted);
    // An error from reading the content is kept in preference to this one. A later name is left
    // out because it needs no folder.
    if (folder == nullptr && first_copy == first_copies_.end() && !copy_folder_error_.empty() && result.error.empty())
        result.error = "cannot open " + options_.content.extract_folder + ": " + copy_folder_error_;
    details.hashes = result.hashes;
    details.extracted = result.extracted;
    details.content_error = result.error;
    details.copy_failed = result.copy_failed || (folder == nullptr && !copy_folder_error_.empty());
    // Read errors in deleted files are not told as damage of the image; they stay in the hit's
    // content error.
    if (damaged && !tested.deleted)
        tell_damage(hit.path, "read error inside the image: " + result.error);
}

void DetailingHooks::on_hit(const Hit& hit)
{
    ImageHit details;
    details.image = image_name_;
    details.partition = partition_;
    details.partition_offset = partition_offset_;
    details.deleted = item.deleted;
    details.volume = item.volume;
    // A volume is one unbroken stretch, so its single byte run comes straight from the partition's
    // bounds.
    if (item.volume) {
        details.byte_runs_known = true;
        details.byte_runs.push_back({partition_offset_, partition_length_});
    } else if (!describe_file(details)) {
        tell_damage(hit.path, "a run of its content lies past any byte an image can have; its byte runs are not known");
    }
    if (options_.content.wanted())
        copy_content_of(hit, details);
    outer_.on_image_hit(hit, details);
}

bool test_as_volume(DetailingHooks& hooks, TSK_IMG_INFO* image, const std::string& path, std::uint64_t offset,
                    std::uint64_t length, const WalkOptions& options, WalkTally& tally)
{
    // Replacing the whole item clears the file and stream of the one tested before, so that a hit
    // here cannot be described with them. enter_partition must already have been given this same
    // offset and length, because on_hit and the content reader use its values.
    hooks.item = TestedItem{};
    hooks.item.volume = true;
    FileFacts facts;
    facts.size = length;
    facts.partition_offset = offset;
    VolumeSource source(image, offset);
    // check_candidate reports a hit through the tally and the hooks, so comparing the count before
    // and after shows whether this stretch became one.
    const int hits_before = tally.hits;
    check_candidate(path, facts, source, options, tally, hooks);
    // Told after the check and whether or not there was a hit, so a volume whose first bytes
    // cannot be read is still reported.
    if (!source.failure.empty())
        hooks.tell_damage(path, "read error inside the image: " + source.failure);
    return tally.hits > hits_before;
}
