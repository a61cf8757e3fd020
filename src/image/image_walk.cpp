// SPDX-License-Identifier: MIT
// The disk-image walk: volumes and file systems opened with The Sleuth Kit, folders walked
// over an explicit stack, each regular file and NTFS data stream sent to check_candidate.
#include "image_walk.h"

#include "candidate_check.h"
#include "entry_names.h"
#include "file_access.h"
#include "folder_walk.h"

#include <tsk/libtsk.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

struct CloseImage {
    void operator()(TSK_IMG_INFO* image) const { tsk_img_close(image); }
};
struct CloseVolumes {
    void operator()(TSK_VS_INFO* volumes) const { tsk_vs_close(volumes); }
};
struct CloseFileSystem {
    void operator()(TSK_FS_INFO* file_system) const { tsk_fs_close(file_system); }
};
struct CloseFolder {
    void operator()(TSK_FS_DIR* folder) const { tsk_fs_dir_close(folder); }
};
struct CloseFile {
    void operator()(TSK_FS_FILE* file) const { tsk_fs_file_close(file); }
};
using Image = std::unique_ptr<TSK_IMG_INFO, CloseImage>;
using Volumes = std::unique_ptr<TSK_VS_INFO, CloseVolumes>;
using FileSystem = std::unique_ptr<TSK_FS_INFO, CloseFileSystem>;
using Folder = std::unique_ptr<TSK_FS_DIR, CloseFolder>;
using File = std::unique_ptr<TSK_FS_FILE, CloseFile>;

// The library keeps one error record per thread and sets no error number.
constexpr int library_error = EIO;

// The name the library gives an NTFS file's unnamed data stream, which is the file itself.
constexpr const char* default_stream_name = "$Data";

std::string library_message()
{
    const char* message = tsk_error_get();
    return message ? message : "";
}

struct Level {
    std::string path;
    Folder folder;
    std::size_t next = 0;
    bool deleted = false;  // the folder itself is deleted, and so is everything in it
};

struct FileSystemWalk {
    const WalkOptions& options;
    const ImageOptions& image_options;
    WalkTally& tally;
    WalkHooks& hooks;
    TSK_FS_INFO* file_system;
    std::uint64_t partition_offset;
    std::unordered_set<TSK_INUM_T> entered;  // folders already walked: a damaged file system may loop
    std::vector<Level> levels;
};

void tell_failure(WalkTally& tally, WalkHooks& hooks, DecisionKind kind, const std::string& path)
{
    ++tally.errors;
    Decision failure{kind, path};
    failure.error = library_error;
    hooks.on_decision(failure);
}

bool is_dot_entry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The first bytes of a file, or of one of its data streams, read through the library.
class ImageFileSource : public SampleSource {
public:
    ImageFileSource(TSK_FS_FILE* file, const TSK_FS_ATTR* stream, bool deleted)
        : file_(file), stream_(stream), deleted_(deleted)
    {
    }

    long read_sample(unsigned char* buffer, std::size_t count, int& error) override
    {
        std::size_t total = 0;
        while (total < count) {
            char* into = reinterpret_cast<char*>(buffer) + total;
            const TSK_OFF_T offset = static_cast<TSK_OFF_T>(total);
            const ssize_t read = stream_
                ? tsk_fs_attr_read(stream_, offset, into, count - total, TSK_FS_FILE_READ_FLAG_NONE)
                : tsk_fs_file_read(file_, offset, into, count - total, TSK_FS_FILE_READ_FLAG_NONE);
            if (read < 0 && total == 0) {
                // A deleted file whose blocks cannot be followed any more is no file to test.
                if (deleted_)
                    return sample_gone;
                error = library_error;
                return -1;
            }
            // Past its initialised length a stream reads as nothing: the sample ends there.
            if (read <= 0)
                break;
            total += static_cast<std::size_t>(read);
        }
        return static_cast<long>(total);
    }

private:
    TSK_FS_FILE* file_;
    const TSK_FS_ATTR* stream_;
    bool deleted_;
};

void check_file(FileSystemWalk& walk, const std::string& path, TSK_FS_FILE* file,
                const TSK_FS_ATTR* stream, std::uint64_t size, bool deleted)
{
    ++walk.tally.files;
    FileFacts facts;
    facts.size = size;
    facts.modified = static_cast<std::int64_t>(file->meta->mtime);
    facts.inode = static_cast<std::uint64_t>(file->meta->addr);
    facts.partition_offset = walk.partition_offset;
    facts.deleted = deleted;
    ImageFileSource source(file, stream, deleted);
    check_candidate(path, facts, source, walk.options, walk.tally, walk.hooks);
}

// NTFS keeps alternate data streams as named $DATA attributes, on files and folders alike.
// Each is a file of its own, pumped like an entry. Returns false when told to stop.
bool check_named_streams(FileSystemWalk& walk, const std::string& path, TSK_FS_FILE* file,
                         bool deleted)
{
    const int count = tsk_fs_file_attr_getsize(file);
    for (int index = 0; index < count; ++index) {
        const TSK_FS_ATTR* attribute = tsk_fs_file_attr_get_idx(file, index);
        if (!attribute || attribute->type != TSK_FS_ATTR_TYPE_NTFS_DATA || !attribute->name ||
            attribute->name[0] == '\0' || std::strcmp(attribute->name, default_stream_name) == 0)
            continue;
        if (!walk.options.exclude.empty() && is_excluded(walk.options, attribute->name))
            continue;
        ++walk.tally.entries;
        if (!walk.hooks.keep_going(WalkProgress{walk.tally, walk.levels.back().path}))
            return false;
        check_file(walk, path + ":" + attribute->name, file, attribute,
                   static_cast<std::uint64_t>(attribute->size), deleted);
    }
    return true;
}

void enter_folder(FileSystemWalk& walk, const std::string& path, TSK_INUM_T address, bool deleted)
{
    if (!walk.entered.insert(address).second)
        return;
    tsk_error_reset();
    Folder folder(tsk_fs_dir_open_meta(walk.file_system, address));
    if (!folder) {
        // A deleted folder's listing is often gone; only a live one is missed.
        if (!deleted)
            tell_failure(walk.tally, walk.hooks, DecisionKind::folder_failed, path);
        return;
    }
    ++walk.tally.folders;
    walk.levels.push_back(Level{path, std::move(folder), 0, deleted});
}

// One listed name: decides whether it is walked or tested at all, then does so. Returns
// false when told to stop.
bool handle_entry(FileSystemWalk& walk, std::size_t index)
{
    Level& level = walk.levels.back();
    const TSK_FS_NAME* name = tsk_fs_dir_get_name(level.folder.get(), index);
    if (!name || !name->name || is_dot_entry(name->name))
        return true;
    const bool name_deleted = (name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
    if ((name_deleted || level.deleted) && !walk.image_options.deleted)
        return true;
    if (!walk.options.exclude.empty() && is_excluded(walk.options, name->name))
        return true;

    ++walk.tally.entries;
    std::string path;
    join_entry_path(path, level.path, name->name, walk.options.separator);
    if (!walk.hooks.keep_going(WalkProgress{walk.tally, level.path}))
        return false;

    tsk_error_reset();
    File file(tsk_fs_dir_get(level.folder.get(), index));
    if (!file || !file->meta) {
        if (!name_deleted && !level.deleted)
            tell_failure(walk.tally, walk.hooks, DecisionKind::entry_failed, path);
        return true;
    }
    const TSK_FS_META& meta = *file->meta;
    const bool meta_deleted = (meta.flags & TSK_FS_META_FLAG_UNALLOC) != 0;
    // A deleted name whose metadata belongs to a live file again: that file's content, not
    // the deleted one's; it is tested under its own name.
    if (name_deleted && !meta_deleted)
        return true;
    const bool deleted = level.deleted || name_deleted || meta_deleted;
    if (deleted && !walk.image_options.deleted)
        return true;

    switch (meta.type) {
    case TSK_FS_META_TYPE_REG:
        check_file(walk, path, file.get(), nullptr, static_cast<std::uint64_t>(meta.size), deleted);
        break;
    case TSK_FS_META_TYPE_DIR:
        break;
    case TSK_FS_META_TYPE_VIRT_DIR:
        // The library's folder of orphan files: nothing but deleted files.
        if (walk.image_options.deleted)
            enter_folder(walk, path, meta.addr, true);
        return true;
    default:
        return true;  // links, devices, pipes and the library's own virtual files
    }
    if (TSK_FS_TYPE_ISNTFS(walk.file_system->ftype) && !check_named_streams(walk, path, file.get(), deleted))
        return false;
    if (meta.type == TSK_FS_META_TYPE_DIR)
        enter_folder(walk, path, meta.addr, deleted);
    return true;
}

WalkEnd walk_file_system(TSK_FS_INFO* file_system, const std::string& prefix,
                         std::uint64_t partition_offset, const WalkOptions& options,
                         const ImageOptions& image_options, WalkTally& tally, WalkHooks& hooks)
{
    FileSystemWalk walk{options, image_options, tally, hooks, file_system, partition_offset, {}, {}};
    enter_folder(walk, prefix + "/", file_system->root_inum, false);
    while (!walk.levels.empty()) {
        Level& level = walk.levels.back();
        if (level.next >= tsk_fs_dir_getsize(level.folder.get())) {
            walk.levels.pop_back();
            continue;
        }
        if (!handle_entry(walk, level.next++))
            return WalkEnd::stopped;
    }
    return WalkEnd::finished;
}

std::string partition_prefix(const std::string& image, std::size_t number)
{
    return image + ":p" + std::to_string(number) + ":";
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

}  // namespace

ImageWalkResult walk_disk_image(const std::string& image, const WalkOptions& options,
                                const ImageOptions& image_options, WalkTally& tally,
                                WalkHooks& hooks)
{
    ImageWalkResult result;
    // The system's own words for an image that is missing or locked, before the library's.
    unsigned char first_byte;
    std::size_t read = 0;
    if (const int error = read_file_head_at(image, &first_byte, 1, read)) {
        result.problem = ImageProblem::cannot_open;
        result.detail = describe_error(error);
        return result;
    }
    tsk_error_reset();
    Image opened(tsk_img_open_utf8_sing(image.c_str(), TSK_IMG_TYPE_DETECT, 0));
    if (!opened) {
        result.problem = ImageProblem::cannot_open;
        result.detail = library_message();
        return result;
    }

    tsk_error_reset();
    Volumes volumes(tsk_vs_open(opened.get(), 0, TSK_VS_TYPE_DETECT));
    const std::vector<const TSK_VS_PART_INFO*> partitions =
        volumes ? allocated_partitions(volumes.get()) : std::vector<const TSK_VS_PART_INFO*>{};
    // No table, or one without a single partition in it: a file system filling the image.
    if (partitions.empty()) {
        tsk_error_reset();
        FileSystem whole(tsk_fs_open_img(opened.get(), 0, TSK_FS_TYPE_DETECT));
        if (!whole) {
            result.problem = ImageProblem::nothing_recognised;
            result.detail = library_message();
            return result;
        }
        result.end = walk_file_system(whole.get(), partition_prefix(image, 0), 0, options,
                                      image_options, tally, hooks);
        return result;
    }

    std::size_t number = 0;
    for (const TSK_VS_PART_INFO* partition : partitions) {
        const std::string prefix = partition_prefix(image, ++number);
        const std::uint64_t offset =
            static_cast<std::uint64_t>(partition->start) * volumes->block_size;
        tsk_error_reset();
        FileSystem file_system(
            tsk_fs_open_img(opened.get(), static_cast<TSK_OFF_T>(offset), TSK_FS_TYPE_DETECT));
        if (!file_system) {
            ++tally.errors;
            Decision unreadable{DecisionKind::partition_unreadable, prefix.substr(0, prefix.size() - 1)};
            unreadable.size = static_cast<std::uint64_t>(partition->len) * volumes->block_size;
            hooks.on_decision(unreadable);
            continue;
        }
        result.end = walk_file_system(file_system.get(), prefix, offset, options, image_options,
                                      tally, hooks);
        if (result.end == WalkEnd::stopped)
            break;
    }
    return result;
}

const bool disk_images_supported = true;

std::string describe_image_problem(const ImageWalkResult& result)
{
    std::string sentence;
    switch (result.problem) {
    case ImageProblem::none:
        return {};
    case ImageProblem::cannot_open:
        sentence = "cannot be opened as a disk image";
        break;
    case ImageProblem::nothing_recognised:
        sentence = "holds neither a partition table nor a file system that can be read";
        break;
    }
    if (!result.detail.empty())
        sentence += " (" + result.detail + ")";
    return sentence;
}
