// SPDX-License-Identifier: MIT
// The walk over an explicit stack of open folder handles, testing each regular file it meets.
#include "folder_walk.h"

#include "candidate_check.h"
#include "entry_names.h"
#include "file_access.h"
#include "look_ahead.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct Level {
    // The folder's path is the first path_length bytes of Walk::folder_path; its own name
    // starts at name_start there (the chosen folder's whole path is its "name").
    std::size_t path_length = 0;
    std::size_t name_start = 0;
    // Its handle is closed only while a deeper read-whole level is open. Held by address, so
    // that the look-ahead's workers can work in it while the stack of levels grows.
    std::unique_ptr<AheadFolder> folder;
    bool read_whole = false;  // listed whole when entered, the look-ahead kept out
    FolderIdentity identity;  // known for read-whole levels, to check a reopen
};

struct Walk {
    const WalkOptions& options;
    WalkTally& tally;
    WalkHooks& hooks;
    std::size_t listing_budget;
    FolderIdentity chosen_identity;
    std::vector<Level> levels;
    // The deepest level's path: a name is appended on the way down and cut on the way up,
    // so that memory grows with the depth by a level's few fixed fields, not by its path.
    std::string folder_path;
    LookAhead* ahead = nullptr;
};

// The most times one entry is checked afresh because another regular file took its name
// between its query and its open: a file rewritten faster than it can be read is told as
// unreadable instead.
constexpr int most_replacements = 3;

void tell_failure(Walk& walk, DecisionKind kind, const std::string& path, int error, bool vanished = false)
{
    if (!vanished)
        ++walk.tally.errors;
    Decision failure{kind, path};
    failure.error = error;
    failure.vanished = vanished;
    walk.hooks.on_decision(failure);
}

// The first bytes of a file in a folder the walk holds open, as the look-ahead read them or
// read now.
class FolderFileSource : public SampleSource {
public:
    FolderFileSource(const OpenFolder& folder, const AheadEntry& entry, const EntryFacts& facts,
                     bool use_ahead)
        : folder_(folder), entry_(entry), facts_(facts), use_ahead_(use_ahead)
    {
    }

    long read_sample(unsigned char* buffer, std::size_t count, int& error) override
    {
        std::size_t read = 0;
        if (use_ahead_ && entry_.sampled) {
            error = entry_.sample_error;
            read = std::min(entry_.sample_length, count);
            if (read > 0)
                std::memcpy(buffer, entry_.sample.get(), read);
        } else {
            error = read_file_head(folder_, entry_.listed.name, facts_, buffer, count, read);
        }
        // The open entry is not the file queried: another regular file in its place is
        // checked afresh; a pipe, a device or a folder in its place is not opened.
        if (error == ESTALE) {
            EntryFacts now;
            if (query_entry(folder_, entry_.listed.name, now) == 0 && now.type == EntryType::regular_file &&
                !(now.inode == facts_.inode && now.device == facts_.device)) {
                replacement_ = now;
                return sample_replaced;
            }
        }
        if (error != 0)
            return -1;
        return static_cast<long>(read);
    }

    const EntryFacts& replacement() const { return replacement_; }

private:
    const OpenFolder& folder_;
    const AheadEntry& entry_;
    const EntryFacts& facts_;
    bool use_ahead_;
    EntryFacts replacement_;
};

std::string level_name(const Walk& walk, const Level& level)
{
    return walk.folder_path.substr(level.name_start, level.path_length - level.name_start);
}

// Pushes `folder`, whose handle is open, as the deepest level, named by the end of `path`
// (`name_length` bytes; the whole of it for the chosen folder). Past the listing budget its
// entries are read now, and the parent's handle is closed if the parent was read whole
// too, so that a tree deeper than the limit on open files is still walked whole.
void push_level(Walk& walk, const std::string& path, std::size_t name_length, std::unique_ptr<AheadFolder> folder)
{
    ++walk.tally.folders;
    Level level;
    walk.folder_path.assign(path);
    level.path_length = path.size();
    level.name_start = path.size() - name_length;
    level.folder = std::move(folder);
    level.folder->depth = walk.levels.size();
    if (walk.levels.size() >= walk.listing_budget) {
        level.read_whole = true;
        level.folder->shared = false;
        identify_folder(level.folder->handle, level.identity);
        walk.ahead->read_whole(*level.folder);
        Level& parent = walk.levels.back();
        if (parent.read_whole)
            parent.folder->handle.close();
    }
    walk.levels.push_back(std::move(level));
    walk.ahead->enter(*walk.levels.back().folder);
}

// A subfolder listed as a folder whose handle would not open: one folder failure, the
// folder's whole tree being missed. An entry gone, or turned into a link or a file since the
// listing, is told as vanished.
void tell_unopened_subfolder(Walk& walk, const std::string& path, int error)
{
    tell_failure(walk, DecisionKind::folder_failed, path, error, changed_since_listing(error));
}

bool is_skipped_folder(const Walk& walk, const OpenFolder& folder)
{
    if (walk.options.skipped_folders.empty())
        return false;
    FolderIdentity identity;
    if (identify_folder(folder, identity) != 0)
        return false;
    return std::find(walk.options.skipped_folders.begin(), walk.options.skipped_folders.end(), identity) !=
           walk.options.skipped_folders.end();
}

void enter_subfolder(Walk& walk, AheadEntry& entry, const std::string& path)
{
    const Level& parent = walk.levels.back();
    const std::size_t name_length = entry.listed.name.size();
    if (entry.opened) {
        if (entry.open_error != 0)
            tell_unopened_subfolder(walk, path, entry.open_error);
        else if (!entry.subfolder->foreign && !is_skipped_folder(walk, entry.subfolder->handle))
            push_level(walk, path, name_length, std::move(entry.subfolder));
        return;
    }
    auto folder = std::make_unique<AheadFolder>();
    if (const int error = open_subfolder(parent.folder->handle, entry.listed.name, folder->handle)) {
        tell_unopened_subfolder(walk, path, error);
        return;
    }
    if (walk.options.one_file_system) {
        FolderIdentity identity;
        if (identify_folder(folder->handle, identity) == 0 && identity.device != walk.chosen_identity.device)
            return;
    }
    if (is_skipped_folder(walk, folder->handle))
        return;
    push_level(walk, path, name_length, std::move(folder));
}

// Reopens the closed level `target` by name, level by level, from the nearest level above it
// whose handle is still open; each level on the way must be the folder it was (no link is
// followed). Levels above a folder that was moved away stay reachable so.
int reopen_by_name(Walk& walk, std::size_t target)
{
    std::size_t open_level = target;
    while (open_level > 0 && !walk.levels[open_level].folder->handle.is_open())
        --open_level;
    if (!walk.levels[open_level].folder->handle.is_open())
        return ESTALE;
    OpenFolder reached;
    for (std::size_t index = open_level + 1; index <= target; ++index) {
        const OpenFolder& from = index == open_level + 1 ? walk.levels[open_level].folder->handle : reached;
        OpenFolder next;
        FolderIdentity identity;
        int error = open_subfolder(from, level_name(walk, walk.levels[index]), next);
        if (error == 0)
            error = identify_folder(next, identity);
        if (error == 0 && !(identity == walk.levels[index].identity))
            error = ESTALE;
        if (error != 0)
            return error;
        reached = std::move(next);
    }
    walk.levels[target].folder->handle = std::move(reached);
    return 0;
}

// The parent of the level just left, by the child's ".." when the child is still open, else
// by name from above.
int reopen_parent(Walk& walk, const Level& child)
{
    Level& parent = walk.levels.back();
    const OpenFolder& child_handle = child.folder->handle;
    if (child_handle.is_open()) {
        OpenFolder reopened;
        FolderIdentity identity;
        int error = open_parent_folder(child_handle, parent.identity, reopened);
        if (error == 0)
            error = identify_folder(reopened, identity);
        if (error == 0 && identity == parent.identity) {
            parent.folder->handle = std::move(reopened);
            return 0;
        }
    }
    return reopen_by_name(walk, walk.levels.size() - 1);
}

// Pops the deepest level. A read-whole parent whose handle was closed is reopened (and must
// be the same folder); one that cannot be reached any more (moved, or removed, under the
// walk) loses its remaining entries, and the walk climbs on to the level above.
void leave_level(Walk& walk)
{
    Level child = std::move(walk.levels.back());
    walk.levels.pop_back();
    walk.ahead->leave();
    while (!walk.levels.empty()) {
        walk.folder_path.resize(walk.levels.back().path_length);
        if (walk.levels.back().folder->handle.is_open())
            return;
        const int error = reopen_parent(walk, child);
        if (error == 0)
            return;
        tell_failure(walk, DecisionKind::folder_failed, walk.folder_path, error);
        child = std::move(walk.levels.back());
        walk.levels.pop_back();
        walk.ahead->leave();
    }
}

// The requests for one entry are those of the walk alone; the look-ahead may have made
// some of them already, and then its answers stand for them.
void handle_entry(Walk& walk, AheadEntry& entry, const std::string& path)
{
    const Level& level = walk.levels.back();
    const OpenFolder& folder = level.folder->handle;
    // The listing gives each entry's own type, so a folder or a link costs no query. A file
    // gets one query, without following a link, for its size; it also catches a file that
    // has turned into something else since the listing.
    EntryFacts facts;
    facts.type = entry.listed.type;
    if (facts.type == EntryType::regular_file || facts.type == EntryType::unknown) {
        int error = entry.query_error;
        if (entry.queried)
            facts = entry.facts;
        else
            error = query_entry(folder, entry.listed.name, facts);
        if (error != 0) {
            // A file the listing named fails its size query: one file failure. An entry of
            // an untold type fails both the folder and the file decision, unless it is gone.
            const bool vanished = changed_since_listing(error);
            if (facts.type == EntryType::regular_file)
                tell_failure(walk, DecisionKind::file_failed, path, error, vanished);
            else if (!vanished)
                tell_failure(walk, DecisionKind::entry_failed, path, error);
            return;
        }
    }
    switch (facts.type) {
    case EntryType::regular_file: {
        ++walk.tally.files;
        for (int checks = 1;; ++checks) {
            // What the look-ahead read belongs to the file it queried, not to a replacement.
            FolderFileSource source(folder, entry, facts, checks == 1);
            FileFacts file;
            file.size = facts.size;
            file.modified = facts.modified;
            file.modified_nanoseconds = facts.modified_nanoseconds;
            file.inode = facts.inode;
            if (!check_candidate(path, file, source, walk.options, walk.tally, walk.hooks))
                break;
            if (checks == most_replacements) {
                Decision unreadable{DecisionKind::chi_square_unreadable, path};
                unreadable.error = ESTALE;
                unreadable.vanished = true;
                walk.hooks.on_decision(unreadable);
                break;
            }
            facts = source.replacement();
        }
        break;
    }
    case EntryType::folder:
        enter_subfolder(walk, entry, path);
        break;
    case EntryType::link:
        if (walk.options.look_up_link_targets) {
            const int error = look_up_link_target(folder, entry.listed.name);
            // A target that is missing is a dangling link, which has nothing to walk or test.
            if (error != 0 && error != ENOENT && error != ENOTDIR)
                tell_failure(walk, DecisionKind::link_unreachable, path, error);
        }
        break;
    default:
        break;
    }
}

}  // namespace

WalkResult walk_folder_tree(const std::string& folder, const WalkOptions& options, WalkTally& tally,
                            WalkHooks& hooks)
{
    Walk walk{options, tally, hooks, open_listing_budget(), {}, {}, {}};
    WalkResult result;
    OpenFolder chosen;
    result.root_error = open_chosen_folder(folder, chosen);
    if (result.root_error == 0 && options.one_file_system)
        result.root_error = identify_folder(chosen, walk.chosen_identity);
    if (result.root_error != 0) {
        tell_failure(walk, DecisionKind::folder_failed, folder, result.root_error);
        return result;
    }
    // Declared after the levels and the entry in hand, so that its workers are stopped
    // before anything they might be working in goes.
    AheadEntry entry;
    std::string path;  // the entry in hand's, built in the same storage each time
    LookAhead ahead(options, options.jobs > 1 ? options.jobs - 1 : 0, walk.listing_budget,
                    walk.chosen_identity.device);
    walk.ahead = &ahead;
    auto root = std::make_unique<AheadFolder>();
    root->handle = std::move(chosen);
    push_level(walk, folder, folder.size(), std::move(root));
    const std::size_t below_root = below_root_offset(folder);

    while (!walk.levels.empty()) {
        int error = 0;
        if (!ahead.take(*walk.levels.back().folder, entry, error)) {
            // A listing that broke off keeps what was handled; the rest of it is lost.
            if (error != 0)
                tell_failure(walk, DecisionKind::folder_failed, walk.folder_path, error);
            leave_level(walk);
            continue;
        }
        ahead.note_entry();
        if (entry.excluded)
            continue;
        join_entry_path(path, walk.folder_path, entry.listed.name, walk.options.separator);
        if (!options.exclude_paths.empty() && is_path_excluded(options, path, below_root))
            continue;
        ++tally.entries;
        if (!hooks.keep_going(WalkProgress{tally, walk.folder_path})) {
            result.end = WalkEnd::stopped;
            return result;
        }
        handle_entry(walk, entry, path);
    }
    return result;
}

std::string describe_error(int error)
{
    return describe_system_error(error);
}
