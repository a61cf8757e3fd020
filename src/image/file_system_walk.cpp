// SPDX-License-Identifier: MIT
// The folders of one file system walked depth first, each regular file and NTFS data stream
// sent to check_candidate.
#include "file_system_walk.h"

#include "candidate_check.h"
#include "entry_names.h"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Paths inside an image are its file system's own, "/"-separated on every system.
constexpr char file_system_separator = '/';

// How many levels keep the library's listing of their folder. Below them a folder's listing
// is let go when the walk enters one of its subfolders, and only its entries not yet walked
// are kept, each as a name and a metadata address: a chain of folders tens of thousands deep
// then costs a few bytes per level, and no listing is ever read twice.
constexpr std::size_t listings_kept = 64;

// An entry of a let-go listing: what the library's listing would have told of it.
struct KeptEntry {
    std::string name;
    TSK_INUM_T address = 0;
    std::uint32_t sequence = 0;
    bool name_allocated = false;
    bool name_deleted = false;
};

struct Level {
    std::size_t path_length = 0;  // its path is the first path_length bytes of folder_path
    Folder folder;                // the library's listing; null once let go
    std::vector<KeptEntry> rest;  // then the entries not yet walked
    std::size_t next = 0;         // into the listing, or into rest once it is let go
    bool deleted = false;         // the folder itself is deleted, and so is everything in it
    bool orphans = false;         // the library's folder of orphan files: its own guesses

    std::size_t size() const { return folder ? tsk_fs_dir_getsize(folder.get()) : rest.size(); }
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

// Entries that no option could want: passed over before anything is read of them.
bool never_walked(const FileSystemWalk& walk, const Level& level, const char* name, bool name_deleted)
{
    return !name || is_dot_entry(name) || ((name_deleted || level.deleted) && !walk.image_options.deleted);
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
            // A read that fails part way is a file the test cannot see whole: as unreadable as
            // one that fails at once.
            if (read < 0) {
                const std::string reason = library_error_text();
                if (is_image_read_error() && !deleted_)
                    damage = reason;
                failure = (deleted_ ? "the content of this deleted file cannot be recovered: "
                                    : "the image library cannot read this file: ") +
                          (reason.empty() ? std::string("no reason given") : reason);
                error = library_error;
                return -1;
            }
            // Past its initialised length a stream reads as nothing: the sample ends there.
            // Anywhere else the library has fewer bytes than the metadata says (a broken
            // cluster chain): the file cannot be tested on what it holds.
            if (read <= 0) {
                if (!ends_at_initialised_length(static_cast<std::uint64_t>(total))) {
                    failure = (deleted_ ? "the content of this deleted file cannot be recovered: "
                                        : "the image library cannot read this file: ") +
                              std::string("it gives ") + std::to_string(total) +
                              " bytes where its metadata promises more (its content's runs end early)";
                    error = library_error;
                    return -1;
                }
                break;
            }
            total += static_cast<std::size_t>(read);
        }
        return static_cast<long>(total);
    }

    std::string damage;   // the library's words when the image itself could not be read
    std::string failure;  // why the sample could not be read, for the examiner

private:
    bool ends_at_initialised_length(std::uint64_t offset) const
    {
        tsk_error_reset();
        const TSK_FS_ATTR* attribute = stream_ ? stream_ : tsk_fs_file_attr_get(file_);
        if (!attribute)
            return true;
        if (offset >= static_cast<std::uint64_t>(attribute->size))
            return true;
        return (attribute->flags & TSK_FS_ATTR_NONRES) && attribute->nrd.initsize >= 0 &&
               offset >= static_cast<std::uint64_t>(attribute->nrd.initsize);
    }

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
    facts.modified_nanoseconds = file->meta->mtime_nano;
    facts.inode = static_cast<std::uint64_t>(file->meta->addr);
    facts.partition_offset = walk.partition_offset;
    facts.deleted = deleted;
    ImageFileSource source(file, stream, deleted);
    walk.hooks.item = TestedItem{file, stream, path.substr(walk.hooks.prefix_length()), deleted, false};
    check_candidate(path, facts, source, walk.options, walk.tally, walk.hooks);
    if (!source.failure.empty())
        walk.hooks.tell_unreadable(path, source.failure);
    if (!source.damage.empty())
        walk.hooks.tell_damage(path, "read error inside the image: " + source.damage);
}

// NTFS keeps alternate data streams as named $DATA attributes, on files and folders alike.
// Each is a file of its own, pumped like an entry. The file's own content is the attribute
// the library reads as the file (the unnamed one), whatever names the others carry: a
// stream may be named "$Data" like the attribute type. Returns false when told to stop.
bool check_named_streams(FileSystemWalk& walk, const std::string& path, TSK_FS_FILE* file,
                         bool deleted)
{
    tsk_error_reset();
    const TSK_FS_ATTR* own_content = tsk_fs_file_attr_get(file);
    const int count = tsk_fs_file_attr_getsize(file);
    for (int index = 0; index < count; ++index) {
        const TSK_FS_ATTR* attribute = tsk_fs_file_attr_get_idx(file, index);
        if (!attribute || attribute == own_content || raw_value(attribute->type) != TSK_FS_ATTR_TYPE_NTFS_DATA ||
            !attribute->name || attribute->name[0] == '\0')
            continue;
        if (!walk.options.exclude.empty() && is_excluded(walk.options, attribute->name))
            continue;
        ++walk.tally.entries;
        if (!walk.hooks.keep_going(WalkProgress{walk.tally, walk.folder_path}))
            return false;
        check_file(walk, path + ":" + shown_entry_name(attribute->name), file, attribute,
                   static_cast<std::uint64_t>(attribute->size), deleted);
    }
    return true;
}

// Lets the listing of a level below the kept ones go, keeping only its entries not yet
// walked, which are all the walk needs when it comes back.
void keep_only_the_rest(const FileSystemWalk& walk, Level& level)
{
    if (!level.folder)
        return;
    std::vector<KeptEntry> rest;
    const std::size_t size = tsk_fs_dir_getsize(level.folder.get());
    for (std::size_t index = level.next; index < size; ++index) {
        const TSK_FS_NAME* name = tsk_fs_dir_get_name(level.folder.get(), index);
        if (!name)
            continue;
        const bool name_deleted = (name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
        if (never_walked(walk, level, name->name, name_deleted))
            continue;
        rest.push_back(KeptEntry{name->name, name->meta_addr, name->meta_seq,
                                 (name->flags & TSK_FS_NAME_FLAG_ALLOC) != 0, name_deleted});
    }
    level.folder.reset();
    level.rest = std::move(rest);
    level.next = 0;
}

// Two live entries of one folder under one name: no file system allows it, but the library
// cuts a name at a NUL byte ("a\0b" reads as "a"), and a forged listing can repeat one. Both
// are walked under the same path; the examiner is told, once per name.
void tell_repeated_names(FileSystemWalk& walk, const std::string& path, const TSK_FS_DIR* folder)
{
    std::unordered_set<std::string_view> names;
    std::unordered_set<std::string_view> told;
    const std::size_t size = tsk_fs_dir_getsize(folder);
    for (std::size_t index = 0; index < size; ++index) {
        const TSK_FS_NAME* name = tsk_fs_dir_get_name(folder, index);
        if (!name || !name->name || !(name->flags & TSK_FS_NAME_FLAG_ALLOC) || is_dot_entry(name->name))
            continue;
        const std::string_view text(name->name);
        if (!names.insert(text).second && told.insert(text).second) {
            std::string repeated;
            join_entry_path(repeated, path, shown_entry_name(name->name), file_system_separator);
            walk.hooks.tell_damage(repeated, "more than one entry of its folder has this name (a name cut short "
                                             "at a NUL byte, or a forged listing)");
        }
    }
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
    tell_repeated_names(walk, path, folder.get());
    if (walk.levels.size() >= listings_kept)
        keep_only_the_rest(walk, walk.levels.back());
    walk.folder_path.assign(path);
    walk.levels.push_back(Level{path.size(), std::move(folder), {}, 0, deleted});
}

// The file of an entry, with its metadata when it still belongs to it, as the library's
// listing gives it.
File open_entry(const FileSystemWalk& walk, const Level& level, std::size_t index)
{
    if (level.folder)
        return File(tsk_fs_dir_get(level.folder.get(), index));
    const KeptEntry& entry = level.rest[index];
    if (entry.address == 0 && !entry.name_allocated)
        return nullptr;
    File file(tsk_fs_file_open_meta(walk.file_system, nullptr, entry.address));
    // Metadata reused by another file since this name was written is not this entry's.
    if (file && file->meta && file->meta->seq != entry.sequence)
        return nullptr;
    return file;
}

// NTFS raises an MFT entry's sequence number when it deletes the file, so that the library
// gives such a name back without metadata; the name may even still be marked live, in an
// index node that the deletion left behind. The entry is still the deleted file's while it is
// unallocated, its number is the name's or the name's plus one, and its attributes are there:
// opened by its address. An entry allocated again, or deleted again after another use, is
// another file's, and the name is a stale one.
enum class NtfsEntry { deleted_file, another_file, unreadable };

NtfsEntry ntfs_entry_by_address(const FileSystemWalk& walk, TSK_INUM_T address, std::uint32_t name_sequence,
                                File& deleted_file)
{
    tsk_error_reset();
    File file(tsk_fs_file_open_meta(walk.file_system, nullptr, address));
    if (!file || !file->meta)
        return NtfsEntry::unreadable;
    const std::uint32_t raised = (name_sequence + 1) & 0xFFFFu;
    if ((file->meta->flags & TSK_FS_META_FLAG_ALLOC) ||
        (file->meta->seq != name_sequence && file->meta->seq != raised))
        return NtfsEntry::another_file;
    if (tsk_fs_file_attr_getsize(file.get()) <= 0)
        return NtfsEntry::unreadable;
    deleted_file = std::move(file);
    return NtfsEntry::deleted_file;
}

// What the listing says of a name: its metadata address and sequence, and its own type.
struct ListedName {
    TSK_INUM_T address = 0;
    std::uint32_t sequence = 0;
    bool regular_or_unknown = true;  // a file by its name's type, or a name that does not say
};

ListedName listed_name(const Level& level, std::size_t index)
{
    if (!level.folder)
        return {level.rest[index].address, level.rest[index].sequence, true};
    const TSK_FS_NAME* name = tsk_fs_dir_get_name(level.folder.get(), index);
    if (!name)
        return {};
    return {name->meta_addr, name->meta_seq,
            name->type == TSK_FS_NAME_TYPE_REG || name->type == TSK_FS_NAME_TYPE_UNDEF};
}

// One listed name: decides whether it is walked or tested at all, then does so. Returns
// false when told to stop. Enters a subfolder last: that may let this level's listing go.
bool handle_entry(FileSystemWalk& walk, std::size_t index)
{
    const Level& level = walk.levels.back();
    const char* name = nullptr;
    bool name_deleted = false;
    if (level.folder) {
        const TSK_FS_NAME* listed = tsk_fs_dir_get_name(level.folder.get(), index);
        if (!listed)
            return true;
        name = listed->name;
        name_deleted = (listed->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0;
    } else {
        name = level.rest[index].name.c_str();
        name_deleted = level.rest[index].name_deleted;
    }
    if (never_walked(walk, level, name, name_deleted))
        return true;
    if (!walk.options.exclude.empty() && is_excluded(walk.options, name))
        return true;

    const bool name_escaped = std::strchr(name, '/') != nullptr;
    std::string path;
    join_entry_path(path, walk.folder_path, name_escaped ? shown_entry_name(name) : std::string(name),
                    file_system_separator);
    if (!walk.options.exclude_paths.empty() && is_path_excluded(walk.options, path, walk.hooks.prefix_length() + 1))
        return true;
    ++walk.tally.entries;
    if (!walk.hooks.keep_going(WalkProgress{walk.tally, walk.folder_path}))
        return false;
    if (name_escaped)
        walk.hooks.tell_damage(path, "a name that holds \"/\", which no file system allows; it is shown with "
                                     "\"/\" as %2F and \"%\" as %25");

    tsk_error_reset();
    const bool level_deleted = level.deleted;
    const ListedName listed = listed_name(level, index);
    File file = open_entry(walk, level, index);
    if ((!file || !file->meta) && TSK_FS_TYPE_ISNTFS(walk.file_system->ftype) && listed.address != 0) {
        const NtfsEntry entry = ntfs_entry_by_address(walk, listed.address, listed.sequence, file);
        if (entry == NtfsEntry::another_file)
            return true;
        if (entry == NtfsEntry::deleted_file) {
            name_deleted = true;
            if (!walk.image_options.deleted)
                return true;
        }
    }
    if (!file || !file->meta) {
        if (!name_deleted && !level_deleted)
            tell_failure(walk.tally, walk.hooks, DecisionKind::entry_failed, path);
        // An orphan that cannot be opened is the library's guess at an entry, not a name the
        // file system kept: nothing to tell.
        else if (listed.regular_or_unknown && !level.orphans)
            walk.hooks.tell_untested(path, listed.address == 0
                                               ? "a deleted name without its metadata address; it is not tested"
                                               : "a deleted name whose metadata (entry " +
                                                     std::to_string(listed.address) +
                                                     ") the library cannot give; it is not tested");
        return true;
    }
    const TSK_FS_META& meta = *file->meta;
    const bool meta_deleted = (meta.flags & TSK_FS_META_FLAG_UNALLOC) != 0;
    // A deleted name whose metadata was cleared (no type, no size): nothing left to test.
    if ((name_deleted || level_deleted) && meta_deleted && meta.type == TSK_FS_META_TYPE_UNDEF &&
        listed.regular_or_unknown) {
        walk.hooks.tell_untested(path, "a deleted name whose metadata (entry " + std::to_string(meta.addr) +
                                           ") was cleared; its size and content are not known; it is not tested");
        return true;
    }
    // A deleted name whose metadata belongs to a live file again: that file's content, not
    // the deleted one's; it is tested under its own name.
    if (name_deleted && !meta_deleted)
        return true;
    const bool deleted = level_deleted || name_deleted || meta_deleted;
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
        if (walk.image_options.deleted) {
            const std::size_t depth = walk.levels.size();
            enter_folder(walk, path, meta.addr, true);
            if (walk.levels.size() > depth)
                walk.levels.back().orphans = true;
        }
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

}  // namespace

std::string shown_entry_name(const char* name)
{
    if (!std::strchr(name, '/'))
        return name;
    std::string shown;
    for (const char* at = name; *at; ++at) {
        if (*at == '/')
            shown += "%2F";
        else if (*at == '%')
            shown += "%25";
        else
            shown += *at;
    }
    return shown;
}

WalkEnd walk_file_system(TSK_FS_INFO* file_system, const std::string& prefix, std::uint64_t partition_offset,
                         const WalkOptions& options, const ImageOptions& image_options, WalkTally& tally,
                         DetailingHooks& hooks)
{
    FileSystemWalk walk{options, image_options, tally, hooks, file_system, partition_offset, {}, {}, {}};
    enter_folder(walk, prefix + "/", file_system->root_inum, false);
    while (!walk.levels.empty()) {
        Level& level = walk.levels.back();
        if (level.next >= level.size()) {
            walk.levels.pop_back();
            if (!walk.levels.empty())
                walk.folder_path.resize(walk.levels.back().path_length);
            continue;
        }
        if (!handle_entry(walk, level.next++))
            return WalkEnd::stopped;
    }
    return WalkEnd::finished;
}
