// SPDX-License-Identifier: MIT
// The disk-image walk: volumes and file systems opened with The Sleuth Kit, folders walked
// over an explicit stack, each regular file and NTFS data stream sent to check_candidate.
#include "image_walk.h"

#include "candidate_check.h"
#include "entry_names.h"
#include "evidence_file.h"
#include "file_access.h"
#include "folder_walk.h"
#include "hit_details.h"

#include <tsk/libtsk.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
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

// A field that the library copies from the disk into one of its enums may hold any value a
// damaged or forged image puts there; loading it as the enum would be undefined behaviour.
template <typename Enum>
std::underlying_type_t<Enum> raw_value(const Enum& field)
{
    std::underlying_type_t<Enum> value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

std::string library_message()
{
    const char* message = tsk_error_get();
    return message ? message : "";
}

// How many levels keep their folder's listing in memory. Deeper levels let it go while a
// subfolder is walked and read it again from the image when the walk comes back: a folder
// chain tens of thousands deep would otherwise hold every level's listing at once.
constexpr std::size_t listings_kept = 64;

struct Level {
    std::size_t path_length = 0;  // its path is the first path_length bytes of folder_path
    Folder folder;                // null while let go
    TSK_INUM_T address = 0;
    std::size_t next = 0;
    bool deleted = false;  // the folder itself is deleted, and so is everything in it
};

struct FileSystemWalk {
    const WalkOptions& options;
    const ImageOptions& image_options;
    WalkTally& tally;
    DetailingHooks& hooks;
    TSK_FS_INFO* file_system;
    std::uint64_t partition_offset;
    std::unordered_set<TSK_INUM_T> entered;  // folders already walked: a damaged file system may loop
    std::vector<Level> levels;
    // The deepest level's path: a name is appended on the way down and cut on the way up.
    std::string folder_path;
};

void tell_failure(WalkTally& tally, DetailingHooks& hooks, DecisionKind kind, const std::string& path)
{
    // Read before the decision's observers can reset the library's error record.
    const bool image_unreadable = is_image_read_error();
    const std::string reason = library_error_text();
    ++tally.errors;
    Decision failure{kind, path};
    failure.error = library_error;
    hooks.on_decision(failure);
    // A folder or entry that failed because the image itself could not be read: damage.
    if (image_unreadable)
        hooks.tell_damage(path, "read error inside the image: " + reason);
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
                if (is_image_read_error())
                    damage = library_error_text();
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

    std::string damage;  // the library's words when the image itself could not be read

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
    walk.hooks.item = TestedItem{file, stream, path.substr(walk.hooks.prefix_length()), deleted, false};
    check_candidate(path, facts, source, walk.options, walk.tally, walk.hooks);
    if (!source.damage.empty())
        walk.hooks.tell_damage(path, "read error inside the image: " + source.damage);
}

// NTFS keeps alternate data streams as named $DATA attributes, on files and folders alike.
// Each is a file of its own, pumped like an entry. Returns false when told to stop.
bool check_named_streams(FileSystemWalk& walk, const std::string& path, TSK_FS_FILE* file,
                         bool deleted)
{
    const int count = tsk_fs_file_attr_getsize(file);
    for (int index = 0; index < count; ++index) {
        const TSK_FS_ATTR* attribute = tsk_fs_file_attr_get_idx(file, index);
        if (!attribute || raw_value(attribute->type) != TSK_FS_ATTR_TYPE_NTFS_DATA || !attribute->name ||
            attribute->name[0] == '\0' || std::strcmp(attribute->name, default_stream_name) == 0)
            continue;
        if (!walk.options.exclude.empty() && is_excluded(walk.options, attribute->name))
            continue;
        ++walk.tally.entries;
        if (!walk.hooks.keep_going(WalkProgress{walk.tally, walk.folder_path}))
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
    if (walk.levels.size() >= listings_kept)
        walk.levels.back().folder.reset();
    walk.folder_path.assign(path);
    walk.levels.push_back(Level{path.size(), std::move(folder), address, 0, deleted});
}

// Back in the level above the one just left: its listing is read again if it was let go.
// Returns false when it cannot be, and then its remaining entries are lost.
bool return_to_level(FileSystemWalk& walk)
{
    Level& level = walk.levels.back();
    walk.folder_path.resize(level.path_length);
    if (level.folder)
        return true;
    tsk_error_reset();
    level.folder.reset(tsk_fs_dir_open_meta(walk.file_system, level.address));
    return static_cast<bool>(level.folder);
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

    std::string path;
    join_entry_path(path, walk.folder_path, name->name, walk.options.separator);
    if (!walk.options.exclude_paths.empty() && is_path_excluded(walk.options, path, walk.hooks.prefix_length() + 1))
        return true;
    ++walk.tally.entries;
    if (!walk.hooks.keep_going(WalkProgress{walk.tally, walk.folder_path}))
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
                         const ImageOptions& image_options, WalkTally& tally, DetailingHooks& hooks)
{
    FileSystemWalk walk{options, image_options, tally, hooks, file_system, partition_offset, {}, {}, {}};
    enter_folder(walk, prefix + "/", file_system->root_inum, false);
    while (!walk.levels.empty()) {
        Level& level = walk.levels.back();
        if (level.next >= tsk_fs_dir_getsize(level.folder.get())) {
            walk.levels.pop_back();
            while (!walk.levels.empty() && !return_to_level(walk)) {
                tell_failure(walk.tally, walk.hooks, DecisionKind::folder_failed, walk.folder_path);
                walk.levels.pop_back();
            }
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

// A file system that says it is larger than what is left of the image after its start.
void tell_file_system_past_end(DetailingHooks& hooks, const std::string& path, const TSK_FS_INFO* file_system,
                               std::uint64_t offset, std::uint64_t image_size)
{
    const std::uint64_t end =
        offset + static_cast<std::uint64_t>(file_system->block_count) * file_system->block_size;
    if (end > image_size)
        hooks.tell_damage(path, "the image ends at byte " + std::to_string(image_size) +
                                    ", before the end of its file system at byte " + std::to_string(end));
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

// A container the library opened by its path, seen by the rest of the walk through a
// record without that path, so that no file system probe looks for files beside it.
struct ContainerImage {
    TSK_IMG_INFO info;
    TSK_IMG_INFO* container;
};
static_assert(std::is_standard_layout_v<ContainerImage>);

ssize_t read_container_image(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, std::size_t count)
{
    return tsk_img_read(reinterpret_cast<ContainerImage*>(info)->container, offset, buffer, count);
}

void close_container_image(TSK_IMG_INFO* info)
{
    auto* image = reinterpret_cast<ContainerImage*>(info);
    tsk_img_close(image->container);
    delete image;
}

void describe_container_image(TSK_IMG_INFO*, FILE*) {}

// The library's own record of a container (with its segments' names), or `image` itself.
const TSK_IMG_INFO* container_of(const TSK_IMG_INFO* image)
{
    if (image->close == close_container_image)
        return reinterpret_cast<const ContainerImage*>(image)->container;
    return image;
}

// Hands the library a record of its own making (raw or container) as an image; on failure
// the record is deleted here.
template <typename Record>
Image open_through(Record* record, TSK_OFF_T size, unsigned sector_size,
                   ssize_t (*read)(TSK_IMG_INFO*, TSK_OFF_T, char*, std::size_t), void (*close)(TSK_IMG_INFO*),
                   void (*describe)(TSK_IMG_INFO*, FILE*))
{
    Image opened(tsk_img_open_external(record, size, sector_size, read, close, describe));
    if (!opened)
        close(&record->info);
    return opened;
}

// A raw image read through the scanner's own descriptor: the library never opens the file
// itself, so it neither touches its access time nor probes files beside it. The library's
// record must come first: the library hands it back to the callbacks.
struct OwnRawImage {
    TSK_IMG_INFO info;
    EvidenceFile file;
};
static_assert(std::is_standard_layout_v<OwnRawImage>);

ssize_t read_own_raw_image(TSK_IMG_INFO* info, TSK_OFF_T offset, char* buffer, std::size_t count)
{
    int error = 0;
    const auto* own = reinterpret_cast<OwnRawImage*>(info);
    if (offset < 0)
        return -1;
    const long read = read_evidence_at(own->file, static_cast<std::uint64_t>(offset), buffer, count, error);
    if (read < 0) {
        tsk_error_reset();
        tsk_error_set_errno(TSK_ERR_IMG_READ);
        tsk_error_set_errstr("%s", std::strerror(error));
    }
    return read;
}

void close_own_raw_image(TSK_IMG_INFO* info)
{
    delete reinterpret_cast<OwnRawImage*>(info);
}

void describe_own_raw_image(TSK_IMG_INFO*, FILE*) {}

bool starts_with(const std::string& bytes, const char* prefix, std::size_t length)
{
    return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// The containers the library opens through their own libraries (EnCase, VMDK, VHD, VHDX),
// by their marks at the start or, for a fixed VHD, in the footer; and split raw images,
// named by a first segment whose extension is a number (disk.000, disk.img.001).
bool opened_by_the_library(const std::string& path, const std::string& head, const std::string& tail)
{
    static const std::pair<const char*, std::size_t> head_marks[] = {
        {"EVF\x09\x0d\x0a\xff\x00", 8}, {"EVF2\x0d\x0a\x81\x00", 8}, {"LVF\x09\x0d\x0a\xff\x00", 8},
        {"KDMV", 4}, {"COWD", 4}, {"# Disk DescriptorFile", 21}, {"conectix", 8}, {"vhdxfile", 8},
    };
    for (const auto& [mark, length] : head_marks)
        if (starts_with(head, mark, length))
            return true;
    if (starts_with(tail, "conectix", 8))
        return true;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(dot) + 1, path.end(),
                       [](char character) { return character >= '0' && character <= '9'; });
}

std::string bytes_at(const EvidenceFile& file, std::uint64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    int error = 0;
    const long read = read_evidence_at(file, offset, &bytes[0], count, error);
    bytes.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return bytes;
}

constexpr std::size_t format_mark_size = 512;

// Opens the image: refuses what is no regular file or block device (a FIFO, a socket, a
// folder) before anything could wait on it, then hands the library a raw image through
// the scanner's own descriptor, or the path of a container it opens itself.
Image open_image(const std::string& image, ImageWalkResult& result)
{
    EvidenceFile file;
    if (const int error = open_evidence_file(image, file)) {
        result.problem = ImageProblem::cannot_open;
        result.detail = error == evidence_kind_refused
            ? std::string(describe_evidence_kind(file.kind())) + ", not a disk image file"
            : describe_error(error);
        return nullptr;
    }
    const std::string head = bytes_at(file, 0, format_mark_size);
    const std::string tail =
        file.size() >= format_mark_size ? bytes_at(file, file.size() - format_mark_size, format_mark_size) : "";
    tsk_error_reset();
    Image opened;
    if (opened_by_the_library(image, head, tail)) {
        file.close();
        if (TSK_IMG_INFO* container = tsk_img_open_utf8_sing(image.c_str(), TSK_IMG_TYPE_DETECT, 0)) {
            auto* record = new ContainerImage{};
            record->container = container;
            opened = open_through(record, container->size, container->sector_size, read_container_image,
                                  close_container_image, describe_container_image);
        }
    } else {
        const auto size = static_cast<TSK_OFF_T>(file.size());
        auto* own = new OwnRawImage{};
        own->file = std::move(file);
        opened = open_through(own, size, 0, read_own_raw_image, close_own_raw_image, describe_own_raw_image);
    }
    if (!opened) {
        result.problem = ImageProblem::cannot_open;
        result.detail = library_message();
    }
    return opened;
}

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
            result.detail = library_message();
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
            if (result.end == WalkEnd::stopped || partitions.empty())
                return result;
        }
    }

    std::size_t number = 0;
    for (const TSK_VS_PART_INFO* partition : partitions) {
        const std::string prefix = partition_prefix(image, ++number);
        const std::uint64_t offset =
            static_cast<std::uint64_t>(partition->start) * volumes->block_size;
        const std::uint64_t length = static_cast<std::uint64_t>(partition->len) * volumes->block_size;
        const std::string partition_path = prefix.substr(0, prefix.size() - 1);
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
