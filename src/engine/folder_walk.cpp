// The walk over an explicit stack of listings, with the size gates and the candidate tests.
#include "folder_walk.h"

#include "candidate_tests.h"
#include "debug_log.h"
#include "file_access.h"

#include <boost/filesystem/exception.hpp>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

struct Level {
    std::string path;
    FolderListing listing;               // the open listing; empty once drained
    std::vector<ListingEntry> remaining;  // a drained listing's entries, in listing order
    std::size_t next_remaining = 0;
    bool drain_failed = false;            // reading the drained listing stopped on a failure
};

struct WalkState {
    std::uint32_t min_size;
    int& hit_count;
    const std::string& build_mode;
    const ScanHooks& hooks;
    std::size_t listing_budget;
    std::vector<Level> levels;
};

void log_directory_failure(const WalkState& walk, const std::string& path)
{
    if (is_debug_mode(walk.build_mode))
        append_log_line("exceptions.txt", "boost::filesystem directory exception: ", path);
}

void log_file_failure(const WalkState& walk, const std::string& path)
{
    if (is_debug_mode(walk.build_mode))
        append_log_line("exceptions.txt", "boost::filesystem file exception: ", path);
}

std::string entry_path(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Opens a folder's listing and pushes it as the deepest level. Returns the system's reason
// when the folder cannot be listed, after writing the failure to the log. Only the chosen
// folder may be reached through a link; a subfolder that has become one is not entered.
std::string enter_folder(WalkState& walk, const std::string& folder, bool chosen_folder)
{
    Level level;
    level.path = folder;
    try {
        level.listing = open_folder_listing(folder, chosen_folder);
    } catch (const fs::filesystem_error& failure) {
        log_directory_failure(walk, level.path);
        return failure.code().message();
    } catch (const std::exception& failure) {
        log_directory_failure(walk, level.path);
        return failure.what();
    }
    // Past the budget, the listing is read now and closed, so that a tree deeper than the
    // limit on open files is still walked whole.
    if (walk.levels.size() >= walk.listing_budget) {
        try {
            ListingEntry entry;
            while (next_listing_entry(*level.listing, entry))
                level.remaining.push_back(std::move(entry));
        } catch (const std::exception&) {
            level.drain_failed = true;
        }
        level.listing.reset();
    }
    walk.levels.push_back(std::move(level));
    return {};
}

// Takes the level's next entry. Returns false at the end of the listing; throws when
// reading the listing fails.
bool next_entry(Level& level, ListingEntry& entry)
{
    if (level.listing)
        return next_listing_entry(*level.listing, entry);
    if (level.next_remaining < level.remaining.size()) {
        entry = std::move(level.remaining[level.next_remaining++]);
        return true;
    }
    if (level.drain_failed)
        throw std::runtime_error("listing failed");
    return false;
}

void record_hit(WalkState& walk, const std::string& path)
{
    ++walk.hit_count;
    const std::string number = std::to_string(walk.hit_count);
    walk.hooks.add_result_line(walk.hooks.context, number + "\t" + path + "\n");
    if (is_debug_mode(walk.build_mode))
        append_log_line("report.txt", number, "\t", path);
}

// The gates in their fixed order, cheapest first; each stops the file at its first "no".
// `status` is the entry's own type and size, queried afresh after the listing.
void test_file(WalkState& walk, const EntryStatus& status, const std::string& path)
{
    // Turned into a link since the listing: links are never tested.
    if (status.kind == EntryKind::symbolic_link)
        return;
    // Turned into a folder, a pipe or a device: there is no size to go by.
    if (status.kind != EntryKind::regular_file)
        throw std::runtime_error("not a regular file");
    const std::uint64_t size = status.size;
    if (size == excluded_size || size < walk.min_size)
        return;
    if (!is_sector_multiple(path, size, walk.build_mode))
        return;
    if (!looks_random(path, walk.build_mode))
        return;
    if (has_known_signature(path, walk.build_mode))
        return;
    record_hit(walk, path);
}

void handle_entry(WalkState& walk, const ListingEntry& entry, const std::string& path)
{
    // The listing gives the entry's own type, so a link is never followed and most entries
    // need no query before their size; only a file system that keeps no types costs one.
    EntryKind kind = entry.kind;
    EntryStatus status{EntryKind::unknown, 0};
    if (kind == EntryKind::unknown) {
        try {
            status = query_entry(path);
            kind = status.kind;
        } catch (const std::exception&) {
            log_directory_failure(walk, path);
        }
    }
    try {
        if (kind == EntryKind::unknown)
            status = query_entry(path);  // throws again: the file step fails as well
        else if (kind == EntryKind::regular_file && status.kind == EntryKind::unknown)
            status = query_entry(path);
        if (kind == EntryKind::regular_file)
            test_file(walk, status, path);
    } catch (const std::exception&) {
        log_file_failure(walk, path);
    }
    if (kind == EntryKind::directory)
        enter_folder(walk, path, false);
}

}  // namespace

std::string walk_folder_tree(const fs::path& folder, std::uint32_t min_size, int& hit_count,
                             const std::string& build_mode, const ScanHooks& hooks)
{
    WalkState walk{min_size, hit_count, build_mode, hooks, open_listing_budget(), {}};
    std::string root_failure = enter_folder(walk, folder.native(), true);

    ListingEntry entry;
    std::string path;
    while (!walk.levels.empty()) {
        try {
            if (!next_entry(walk.levels.back(), entry)) {
                walk.levels.pop_back();
                continue;
            }
            path = entry_path(walk.levels.back().path, entry.name);
            hooks.pump_events(hooks.context);
        } catch (const std::exception&) {
            // The folder's listing broke off: what was handled stays, the rest is lost.
            log_directory_failure(walk, walk.levels.back().path);
            walk.levels.pop_back();
            continue;
        }
        handle_entry(walk, entry, path);
    }
    return root_failure;
}
