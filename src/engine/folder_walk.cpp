// The walk over an explicit stack of listings, with the size gates and the candidate tests.
#include "folder_walk.h"

#include "candidate_tests.h"
#include "debug_log.h"
#include "file_access.h"

#include <boost/filesystem/operations.hpp>
#include <exception>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

struct Level {
    std::string path;
    fs::directory_iterator listing;  // the open listing; the end iterator once drained
    bool started = false;            // the listing has yielded its first entry
    bool drained = false;            // the entries were read whole into `remaining`
    bool drain_failed = false;       // reading them stopped on a failure
    std::vector<fs::directory_entry> remaining;
    std::size_t next_remaining = 0;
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

// Opens a folder's listing and pushes it as the deepest level. Returns the system's reason
// when the folder cannot be listed, after writing the failure to the log.
std::string enter_folder(WalkState& walk, const fs::path& folder)
{
    Level level;
    level.path = folder.native();
    try {
        level.listing = fs::directory_iterator(folder);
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
        level.drained = true;
        try {
            for (; level.listing != fs::directory_iterator(); ++level.listing)
                level.remaining.push_back(*level.listing);
        } catch (const std::exception&) {
            level.drain_failed = true;
        }
        level.listing = fs::directory_iterator();
    }
    walk.levels.push_back(std::move(level));
    return {};
}

// Takes the level's next entry. Returns false at the end of the listing; throws when
// advancing the listing fails.
bool next_entry(Level& level, fs::directory_entry& entry)
{
    if (level.drained) {
        if (level.next_remaining < level.remaining.size()) {
            entry = std::move(level.remaining[level.next_remaining++]);
            return true;
        }
        if (level.drain_failed)
            throw std::runtime_error("listing failed");
        return false;
    }
    if (level.started)
        ++level.listing;
    level.started = true;
    if (level.listing == fs::directory_iterator())
        return false;
    entry = *level.listing;
    return true;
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

void handle_entry(WalkState& walk, const fs::directory_entry& entry, const std::string& path)
{
    // One query, without following a link, answers both steps: whether to descend, and
    // for a regular file its size. When it fails, both steps have failed.
    EntryFacts facts{};
    try {
        facts = query_entry(path);
    } catch (const std::exception&) {
        log_directory_failure(walk, path);
        log_file_failure(walk, path);
        return;
    }
    // A link is never walked or tested. In debug mode its target is still looked up, once
    // per step, so that a link whose target cannot be reached (a loop, a forbidden folder on
    // the way) leaves its two lines in "exceptions.txt".
    const bool look_up_link = facts.type == EntryType::link && is_debug_mode(walk.build_mode);
    try {
        if (look_up_link)
            fs::status(entry.path());
    } catch (const std::exception&) {
        log_directory_failure(walk, path);
    }
    try {
        if (look_up_link)
            fs::status(entry.path());
        if (facts.type == EntryType::regular_file)
            test_file(walk, facts.size, path);
    } catch (const std::exception&) {
        log_file_failure(walk, path);
    }
    if (facts.type == EntryType::folder)
        enter_folder(walk, entry.path());
}

}  // namespace

std::string walk_folder_tree(const fs::path& folder, std::uint32_t min_size, int& hit_count,
                             const std::string& build_mode, const ScanHooks& hooks)
{
    WalkState walk{min_size, hit_count, build_mode, hooks, open_listing_budget(), {}};
    std::string root_failure = enter_folder(walk, folder);

    fs::directory_entry entry;
    std::string path;
    while (!walk.levels.empty()) {
        try {
            if (!next_entry(walk.levels.back(), entry)) {
                walk.levels.pop_back();
                continue;
            }
            path = entry.path().native();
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
