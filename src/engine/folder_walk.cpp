// The walk over an explicit stack of open folder handles, testing each regular file it meets.
#include "folder_walk.h"

#include "candidate_check.h"
#include "file_access.h"

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct Level {
    std::string path;
    OpenFolder folder;                    // closed only while a deeper read-whole level is open
    std::unique_ptr<FolderListing> listing;  // the streamed listing; empty once read whole
    std::vector<ListingEntry> remaining;  // a read-whole listing's entries, in listing order
    std::size_t next_remaining = 0;
    int read_whole_error = 0;             // reading the whole listing stopped on this failure
    FolderIdentity identity;              // known for read-whole levels, to check a reopen
};

struct Walk {
    const WalkOptions& options;
    WalkTally& tally;
    WalkHooks& hooks;
    std::size_t listing_budget;
    FolderIdentity chosen_identity;
    std::vector<Level> levels;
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

std::string entry_path(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool is_excluded(const WalkOptions& options, const std::string& name)
{
    for (const std::string& pattern : options.exclude)
        if (name_matches_pattern(name, pattern))
            return true;
    return false;
}

// The first bytes of a file in a folder the walk holds open.
class FolderFileSource : public SampleSource {
public:
    FolderFileSource(const OpenFolder& folder, const std::string& name, const EntryFacts& facts)
        : folder_(folder), name_(name), facts_(facts)
    {
    }

    long read_sample(unsigned char* buffer, std::size_t count, int& error) override
    {
        std::size_t read = 0;
        error = read_file_head(folder_, name_, facts_, buffer, count, read);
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
    const std::string& name_;
    const EntryFacts& facts_;
};

// Pushes `folder`, whose handle is open, as the deepest level. Past the listing budget its
// entries are read now, and the parent's handle is closed if the parent was read whole
// too, so that a tree deeper than the limit on open files is still walked whole.
void push_level(Walk& walk, std::string path, OpenFolder folder)
{
    ++walk.tally.folders;
    Level level;
    level.path = std::move(path);
    level.folder = std::move(folder);
    level.listing = std::make_unique<FolderListing>(level.folder);
    if (walk.levels.size() >= walk.listing_budget) {
        identify_folder(level.folder, level.identity);
        ListingEntry entry;
        for (bool ended = false;;) {
            level.read_whole_error = level.listing->next(entry, ended);
            if (level.read_whole_error != 0 || ended)
                break;
            level.remaining.push_back(std::move(entry));
        }
        level.listing.reset();
        Level& parent = walk.levels.back();
        if (!parent.listing)
            parent.folder.close();
    }
    walk.levels.push_back(std::move(level));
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
    if (const int query_error = query_entry(parent.folder, name, facts)) {
        if (!is_gone(query_error))
            tell_failure(walk, DecisionKind::entry_failed, path, query_error);
        return;
    }
    if (facts.type == EntryType::folder)
        tell_failure(walk, DecisionKind::folder_failed, path, error);
}

void enter_subfolder(Walk& walk, const std::string& name, const std::string& path)
{
    const Level& parent = walk.levels.back();
    OpenFolder folder;
    if (const int error = open_subfolder(parent.folder, name, folder)) {
        tell_unopened_subfolder(walk, parent, name, path, error);
        return;
    }
    if (walk.options.one_file_system) {
        FolderIdentity identity;
        if (identify_folder(folder, identity) == 0 && identity.device != walk.chosen_identity.device)
            return;
    }
    push_level(walk, path, std::move(folder));
}

// Pops the deepest level. A read-whole parent whose handle was closed is reopened through
// the child's ".." and must be the same folder; if it is not (the tree was moved under the
// walk), the parent's remaining entries are lost, and so are those of every closed level
// above it up to the first one still open.
void leave_level(Walk& walk)
{
    Level child = std::move(walk.levels.back());
    walk.levels.pop_back();
    while (!walk.levels.empty() && !walk.levels.back().folder.is_open()) {
        Level& parent = walk.levels.back();
        OpenFolder reopened;
        FolderIdentity identity;
        int error = child.folder.is_open() ? open_parent_folder(child.folder, reopened) : ESTALE;
        if (error == 0)
            error = identify_folder(reopened, identity);
        if (error == 0 && !(identity == parent.identity))
            error = ESTALE;
        if (error == 0) {
            parent.folder = std::move(reopened);
            return;
        }
        tell_failure(walk, DecisionKind::folder_failed, parent.path, error);
        child = std::move(parent);
        walk.levels.pop_back();
    }
}

// Takes the deepest level's next entry. Returns false at the end of its listing; `error`
// is set when reading the listing failed.
bool next_entry(Level& level, ListingEntry& entry, int& error)
{
    error = 0;
    if (level.listing) {
        bool ended = false;
        error = level.listing->next(entry, ended);
        return error == 0 && !ended;
    }
    if (level.next_remaining < level.remaining.size()) {
        entry = std::move(level.remaining[level.next_remaining++]);
        return true;
    }
    error = level.read_whole_error;
    return false;
}

void handle_entry(Walk& walk, const ListingEntry& entry, const std::string& path)
{
    const Level& level = walk.levels.back();
    // The listing gives each entry's own type, so a folder or a link costs no query. A file
    // gets one query, without following a link, for its size; it also catches a file that
    // has turned into something else since the listing.
    EntryFacts facts;
    facts.type = entry.type;
    if (facts.type == EntryType::regular_file || facts.type == EntryType::unknown) {
        if (const int error = query_entry(level.folder, entry.name, facts)) {
            if (!is_gone(error))
                tell_failure(walk, DecisionKind::entry_failed, path, error);
            return;
        }
    }
    switch (facts.type) {
    case EntryType::regular_file: {
        ++walk.tally.files;
        FolderFileSource source(level.folder, entry.name, facts);
        FileFacts file;
        file.size = facts.size;
        file.modified = facts.modified;
        file.inode = facts.inode;
        check_candidate(path, file, source, walk.options, walk.tally, walk.hooks);
        break;
    }
    case EntryType::folder:
        enter_subfolder(walk, entry.name, path);
        break;
    case EntryType::link:
        if (walk.options.look_up_link_targets) {
            const int error = look_up_link_target(level.folder, entry.name);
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
    push_level(walk, folder, std::move(chosen));

    ListingEntry entry;
    while (!walk.levels.empty()) {
        int error = 0;
        if (!next_entry(walk.levels.back(), entry, error)) {
            // A listing that broke off keeps what was handled; the rest of it is lost.
            if (error != 0)
                tell_failure(walk, DecisionKind::folder_failed, walk.levels.back().path, error);
            leave_level(walk);
            continue;
        }
        if (!options.exclude.empty() && is_excluded(options, entry.name))
            continue;
        ++tally.entries;
        const std::string path = entry_path(walk.levels.back().path, entry.name);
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
    return std::strerror(error);
}
