// The walk over an explicit stack of listings, with the size gates and the candidate tests.
#include "folder_walk.h"

#include "candidate_tests.h"
#include "debug_log.h"
#include "file_access.h"

#include <boost/filesystem/operations.hpp>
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

// The listing said a subfolder was a folder, and its listing would not open. Tells apart a
// folder that cannot be listed (true) from an entry that is gone or has turned into
// something else since (false, nothing to walk) and from one that cannot even be queried
// (false, after writing both steps' failures, as for any entry whose query fails).
bool still_a_folder(const WalkState& walk, const std::string& folder)
{
    try {
        return query_entry(folder).type == EntryType::folder;
    } catch (const std::exception&) {
        log_directory_failure(walk, folder);
        log_file_failure(walk, folder);
        return false;
    }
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
    } catch (const std::exception& failure) {
        if (!chosen_folder && !still_a_folder(walk, folder))
            return {};
        log_directory_failure(walk, level.path);
        const auto* system_failure = dynamic_cast<const fs::filesystem_error*>(&failure);
        return system_failure ? system_failure->code().message() : failure.what();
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
void test_file(WalkState& walk, std::uint64_t size, const std::string& path)
{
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
    // The listing gives each entry's own type, so a folder or a link costs no query. A file
    // gets one query, without following a link, for its size; it also catches a file that
    // has turned into something else since the listing. When it fails, both steps have.
    EntryFacts facts{entry.type, 0};
    if (facts.type == EntryType::regular_file || facts.type == EntryType::unknown) {
        try {
            facts = query_entry(path);
        } catch (const std::exception&) {
            log_directory_failure(walk, path);
            log_file_failure(walk, path);
            return;
        }
    }
    // A link is never walked or tested. In debug mode its target is still looked up, once
    // per step, so that a link whose target cannot be reached (a loop, a forbidden folder on
    // the way) leaves its two lines in "exceptions.txt".
    const bool look_up_link = facts.type == EntryType::link && is_debug_mode(walk.build_mode);
    try {
        if (look_up_link)
            fs::status(fs::path(path));
    } catch (const std::exception&) {
        log_directory_failure(walk, path);
    }
    try {
        if (look_up_link)
            fs::status(fs::path(path));
        if (facts.type == EntryType::regular_file)
            test_file(walk, facts.size, path);
    } catch (const std::exception&) {
        log_file_failure(walk, path);
    }
    if (facts.type == EntryType::folder)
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
