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
    std::string path;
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
    LookAhead* ahead = nullptr;
};

bool is_gone(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

void tell_failure(Walk& walk, DecisionKind kind, const std::string& path, int error)
{
    ++walk.tally.errors;
    Decision failure{kind, path};
    failure.error = error;
    walk.hooks.on_decision(failure);
}

// The first bytes of a file in a folder the walk holds open, as the look-ahead read them or
// read now.
class FolderFileSource : public SampleSource {
public:
    FolderFileSource(const OpenFolder& folder, const AheadEntry& entry, const EntryFacts& facts)
        : folder_(folder), entry_(entry), facts_(facts)
    {
    }

    long read_sample(unsigned char* buffer, std::size_t count, int& error) override
    {
        std::size_t read = 0;
        if (entry_.sampled) {
            error = entry_.sample_error;
            read = std::min(entry_.sample_length, count);
            if (read > 0)
                std::memcpy(buffer, entry_.sample.get(), read);
        } else {
            error = read_file_head(folder_, entry_.listed.name, facts_, buffer, count, read);
        }
        // A file that became a link, or was replaced since it was queried, is not the file
        // that was listed; like a file removed after the listing, it is not tested.
        if (error == ELOOP || error == ESTALE || error == ENOENT)
            return sample_gone;
        if (error != 0)
            return -1;
        return static_cast<long>(read);
    }

private:
    const OpenFolder& folder_;
    const AheadEntry& entry_;
    const EntryFacts& facts_;
};

// Pushes `folder`, whose handle is open, as the deepest level. Past the listing budget its
// entries are read now, and the parent's handle is closed if the parent was read whole
// too, so that a tree deeper than the limit on open files is still walked whole.
void push_level(Walk& walk, std::string path, std::unique_ptr<AheadFolder> folder)
{
    ++walk.tally.folders;
    Level level;
    level.path = std::move(path);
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

// A subfolder listed as a folder whose handle would not open: tells apart a folder that
// cannot be listed from an entry that is gone, or has become a link or something else
// since (nothing to walk), and from one that cannot even be queried.
void tell_unopened_subfolder(Walk& walk, const Level& parent, const std::string& name,
                             const std::string& path, int error)
{
    if (error == ENOENT || error == ELOOP || error == ENOTDIR)
        return;
    EntryFacts facts;
    if (const int query_error = query_entry(parent.folder->handle, name, facts)) {
        if (!is_gone(query_error))
            tell_failure(walk, DecisionKind::entry_failed, path, query_error);
        return;
    }
    if (facts.type == EntryType::folder)
        tell_failure(walk, DecisionKind::folder_failed, path, error);
}

void enter_subfolder(Walk& walk, AheadEntry& entry, const std::string& path)
{
    const Level& parent = walk.levels.back();
    if (entry.opened) {
        if (entry.open_error != 0)
            tell_unopened_subfolder(walk, parent, entry.listed.name, path, entry.open_error);
        else if (!entry.subfolder->foreign)
            push_level(walk, path, std::move(entry.subfolder));
        return;
    }
    auto folder = std::make_unique<AheadFolder>();
    if (const int error = open_subfolder(parent.folder->handle, entry.listed.name, folder->handle)) {
        tell_unopened_subfolder(walk, parent, entry.listed.name, path, error);
        return;
    }
    if (walk.options.one_file_system) {
        FolderIdentity identity;
        if (identify_folder(folder->handle, identity) == 0 && identity.device != walk.chosen_identity.device)
            return;
    }
    push_level(walk, path, std::move(folder));
}

// Pops the deepest level. A read-whole parent whose handle was closed is reopened from the
// child (its ".." entry, or its file id on Windows) and must be the same folder; if it is not (the tree was moved under the
// walk), the parent's remaining entries are lost, and so are those of every closed level
// above it up to the first one still open.
void leave_level(Walk& walk)
{
    Level child = std::move(walk.levels.back());
    walk.levels.pop_back();
    walk.ahead->leave();
    while (!walk.levels.empty() && !walk.levels.back().folder->handle.is_open()) {
        Level& parent = walk.levels.back();
        OpenFolder reopened;
        FolderIdentity identity;
        const OpenFolder& child_handle = child.folder->handle;
        int error =
            child_handle.is_open() ? open_parent_folder(child_handle, parent.identity, reopened) : ESTALE;
        if (error == 0)
            error = identify_folder(reopened, identity);
        if (error == 0 && !(identity == parent.identity))
            error = ESTALE;
        if (error == 0) {
            parent.folder->handle = std::move(reopened);
            return;
        }
        tell_failure(walk, DecisionKind::folder_failed, parent.path, error);
        child = std::move(parent);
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
            if (!is_gone(error))
                tell_failure(walk, DecisionKind::entry_failed, path, error);
            return;
        }
    }
    switch (facts.type) {
    case EntryType::regular_file: {
        ++walk.tally.files;
        FolderFileSource source(folder, entry, facts);
        FileFacts file;
        file.size = facts.size;
        file.modified = facts.modified;
        file.inode = facts.inode;
        check_candidate(path, file, source, walk.options, walk.tally, walk.hooks);
        break;
    }
    case EntryType::folder:
        enter_subfolder(walk, entry, path);
        break;
    case EntryType::link:
        if (walk.options.look_up_link_targets) {
            const int error = look_up_link_target(folder, entry.listed.name);
            if (error != 0 && !is_gone(error))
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
    Walk walk{options, tally, hooks, open_listing_budget(), {}, {}};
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
    push_level(walk, folder, std::move(root));

    while (!walk.levels.empty()) {
        int error = 0;
        if (!ahead.take(*walk.levels.back().folder, entry, error)) {
            // A listing that broke off keeps what was handled; the rest of it is lost.
            if (error != 0)
                tell_failure(walk, DecisionKind::folder_failed, walk.levels.back().path, error);
            leave_level(walk);
            continue;
        }
        ahead.note_entry();
        if (entry.excluded)
            continue;
        ++tally.entries;
        join_entry_path(path, walk.levels.back().path, entry.listed.name, walk.options.separator);
        if (!hooks.keep_going(WalkProgress{tally, walk.levels.back().path})) {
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
