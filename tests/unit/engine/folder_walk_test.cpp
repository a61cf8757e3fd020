// SPDX-License-Identifier: MIT
// The walk over temporary trees: size gates, listing order and numbering, one event pump
// per entry, links and special files, awkward names, deep trees and unlistable folders.
#include "file_access.h"
#include "folder_walk.h"
#include "recording_hooks.h"
#include "temp_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <boost/filesystem/operations.hpp>
#include <dirent.h>
#include <set>
#include <stdexcept>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string pump = RecordingHooks::pump;

// A second run of these tests sees every listing without entry types, as ISO 9660, UDF and
// some network file systems give them.
const bool types_masked = [] {
    const bool masked = std::getenv("VADREK_UNTYPED_LISTING") != nullptr;
    mask_listing_types(masked);
    return masked;
}();

// What the walk did, in order: "pump" for each event pump, the text of each result line.
struct WalkRecord {
    std::string reason;
    std::vector<std::string> events;
    int hits = 0;
};

WalkRecord walk(const std::string& folder, std::uint32_t min_size = release_min_size)
{
    RecordingHooks hooks;
    WalkOptions options;
    options.min_size = min_size;
    WalkTally tally;
    const WalkResult result = walk_folder_tree(folder, options, tally, hooks);
    return {result.root_error ? describe_error(result.root_error) : "", hooks.events, tally.hits};
}

std::string join_path(const std::string& folder, const std::string& name)
{
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// What the walk must do, read from the file system the way the walk meets it: entries in
// the order the listing gives them (file systems do not sort), a pump per entry, a
// subfolder's whole subtree at its entry, links never followed, and a numbered line for
// every file in `candidates`. A folder this process cannot list contributes nothing.
void expected_walk(const std::string& folder, const std::set<std::string>& candidates, int& hits,
                   std::vector<std::string>& events)
{
    for (const std::string& name : listed_names(folder)) {
        const std::string path = join_path(folder, name);
        events.push_back(pump);
        struct stat status {};
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            expected_walk(path, candidates, hits, events);
        else if (candidates.count(path))
            events.push_back(std::to_string(++hits) + "\t" + path + "\n");
    }
}

std::vector<std::string> expected_events(const std::string& folder, const std::set<std::string>& candidates)
{
    int hits = 0;
    std::vector<std::string> events;
    expected_walk(folder, candidates, hits, events);
    return events;
}

// Whether this process holds a handle on `root` or anything below it.
bool holds_any_folder_of(const std::string& root)
{
    DIR* descriptors = opendir("/proc/self/fd");
    bool found = false;
    while (const dirent* entry = descriptors ? readdir(descriptors) : nullptr) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
        if (size > 0 && std::string(target, static_cast<std::size_t>(size)).rfind(root, 0) == 0)
            found = true;
    }
    if (descriptors)
        closedir(descriptors);
    return found;
}

std::size_t line_count(const std::vector<std::string>& events)
{
    return events.size() - static_cast<std::size_t>(std::count(events.begin(), events.end(), pump));
}

// Length-prefixed strings, so that a forked child can hand back names holding any byte.
std::string encode(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += std::to_string(part.size()) + ":" + part;
    return text;
}

std::vector<std::string> decode(const std::string& text)
{
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t colon = text.find(':', at);
        const std::size_t length = std::stoul(text.substr(at, colon - at));
        parts.push_back(text.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return parts;
}

class FolderWalk : public TempTree {
protected:
    // Writes a candidate and remembers its path as one the walk must list.
    void candidate(const std::string& relative, std::uint64_t size = release_min_size)
    {
        write_candidate(relative, size);
        candidates.insert(path(relative));
    }

    std::set<std::string> candidates;
};

}  // namespace

// --- size gates ---------------------------------------------------------------------------

struct SizeGateCase {
    const char* name;
    std::uint64_t size;
    std::uint32_t min_size;
    bool listed;
};

void PrintTo(const SizeGateCase& row, std::ostream* out) { *out << row.name; }

class SizeGate : public FolderWalk, public ::testing::WithParamInterface<SizeGateCase> {};

TEST_P(SizeGate, DecidesBeforeTheTests)
{
    write_candidate("file.bin", GetParam().size);
    const WalkRecord record = walk(path(), GetParam().min_size);
    std::vector<std::string> expected = {pump};
    if (GetParam().listed)
        expected.push_back("1\t" + path("file.bin") + "\n");
    EXPECT_EQ(record.events, expected);
    EXPECT_EQ(record.reason, "");
}

constexpr std::uint64_t gib = 1024ULL * 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(Sizes, SizeGate,
    ::testing::Values(
        SizeGateCase{"AtReleaseFloor", 5242880, release_min_size, true},
        SizeGateCase{"OneByteBelowReleaseFloor", 5242879, release_min_size, false},
        SizeGateCase{"OneSectorBelowReleaseFloor", 5242880 - 512, release_min_size, false},
        SizeGateCase{"AtLowFloor", 19456, low_min_size, true},
        SizeGateCase{"OneSectorBelowLowFloor", 19456 - 512, low_min_size, false},
        SizeGateCase{"Excluded", 13107200, release_min_size, false},
        SizeGateCase{"SectorBelowExcluded", 13107200 - 512, release_min_size, true},
        SizeGateCase{"SectorAboveExcluded", 13107200 + 512, release_min_size, true},
        SizeGateCase{"Exactly4GiB", 4 * gib, release_min_size, true},
        SizeGateCase{"SectorAbove4GiB", 4 * gib + 512, release_min_size, true},
        SizeGateCase{"Excluded32BitsAbove4GiB", 4 * gib + 13107200, release_min_size, true},
        SizeGateCase{"FiveGiB", 5 * gib, release_min_size, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- order, numbering, pumping ------------------------------------------------------------

TEST_F(FolderWalk, NumbersHitsAcrossSubfoldersInListingOrder)
{
    for (const char* folder : {"a", "a/inner", "b", "b/deeper/deepest", "empty"})
        make_folder(folder);
    for (const char* file : {"one.bin", "two.bin", "a/three.bin", "a/four.bin", "a/inner/five.bin",
                             "b/six.bin", "b/deeper/deepest/seven.bin", "eight.bin"})
        candidate(file);
    // Files the gates or the tests turn away, mixed in with the hits.
    write_sparse_file("zeros.bin", release_min_size, {});
    write_sparse_file("a/odd.bin", release_min_size + 1, random_bytes(13312));
    write_sparse_file("b/small.bin", release_min_size - 512, random_bytes(13312));
    std::vector<unsigned char> gzip = random_bytes(13312);
    gzip[0] = 0x1F, gzip[1] = 0x8B, gzip[2] = 0x08;
    write_sparse_file("b/deeper/packed.gz", release_min_size, gzip);

    const WalkRecord record = walk(path());
    EXPECT_EQ(record.events, expected_events(path(), candidates));
    EXPECT_EQ(record.hits, 8);
    EXPECT_EQ(record.reason, "");
}

TEST_F(FolderWalk, JoinsWithOneSlashAfterATrailingSlash)
{
    make_folder("sub");
    candidate("sub/file.bin");
    const WalkRecord record = walk(path() + "/");
    EXPECT_EQ(record.events, (std::vector<std::string>{pump, pump, "1\t" + path("sub/file.bin") + "\n"}));
}

TEST_F(FolderWalk, EmptyFolderListsNothing)
{
    const WalkRecord record = walk(path());
    EXPECT_TRUE(record.events.empty());
    EXPECT_EQ(record.reason, "");
}

// --- entries of every kind ----------------------------------------------------------------

TEST_F(FolderWalk, TestsEveryNameAndSkipsLinksAndPipes)
{
    make_folder("scan");
    make_folder("outside");
    write_candidate("outside/reached-only-by-link.bin");
    for (const std::string name : {".hidden", "with blank", "with\ttab", "a&b", "<angle", "line\nfeed",
                                   "latin1-\xe9\xff", "utf8-\xc3\xa9", "-dash"})
        candidate("scan/" + name);
    make_symlink(path("scan/with blank"), "scan/link-to-candidate");
    make_symlink(path("outside"), "scan/link-to-folder");
    make_symlink(path("nowhere"), "scan/dangling-link");
    make_fifo("scan/pipe");
    make_fifo("scan/pipe.bin");

    alarm(60);  // a walk that opens the pipe never returns
    const WalkRecord record = walk(path("scan"));
    alarm(0);
    EXPECT_EQ(record.events, expected_events(path("scan"), candidates));
    EXPECT_EQ(line_count(record.events), 9u);
    EXPECT_EQ(std::count(record.events.begin(), record.events.end(), pump), 14);
}

// The walk keeps a bounded number of listings open: a tree far deeper than the limit on
// open files is walked whole and in order.
struct DeepTreeCase {
    const char* name;
    int depth;
    rlim_t open_file_limit;
};

void PrintTo(const DeepTreeCase& row, std::ostream* out) { *out << row.name; }

class DeepTree : public FolderWalk, public ::testing::WithParamInterface<DeepTreeCase> {};

TEST_P(DeepTree, IsWalkedWholeAndInOrder)
{
    const int depth = GetParam().depth;
    std::string relative;
    for (int level = 1; level <= depth; ++level) {
        relative += relative.empty() ? "d" : "/d";
        make_folder(relative);
        if (level == 1 || level == 17 || level == 31 || level == depth / 2)
            candidate(relative + "/f.bin");
    }
    candidate(relative + "/bottom.bin");

    const std::string walked = run_forked([&] {
        const rlimit low{GetParam().open_file_limit, GetParam().open_file_limit};
        if (setrlimit(RLIMIT_NOFILE, &low) != 0)
            return std::string("setrlimit failed");
        const WalkRecord record = walk(path());
        return encode(record.events);
    });
    const std::vector<std::string> expected = expected_events(path(), candidates);
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(depth + 5 + 5));
    EXPECT_EQ(decode(walked), expected);
}

// One-letter folder names keep 2,000 levels inside the longest path that the reference
// walk, which goes by paths, can open.
INSTANTIATE_TEST_SUITE_P(Limits, DeepTree,
    ::testing::Values(DeepTreeCase{"ThousandLevelsSixtyFourFiles", 1000, 64},
                      DeepTreeCase{"TwoThousandLevelsThirtyTwoFiles", 2000, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// The event pump runs after the listing has yielded an entry and before the entry is
// handled: entries it removes are gone by the time they are queried.
TEST_F(FolderWalk, EntriesRemovedAfterListingAreSkipped)
{
    make_folder("gone-folder");
    write_candidate("gone-folder/inside.bin");
    write_candidate("gone.bin");
    candidate("stays.bin");
    std::vector<std::string> doomed = {path("gone.bin"), path("gone-folder")};
    RecordingHooks hooks;
    hooks.on_pump = [&] {
        for (const std::string& doomed_path : doomed)
            boost::filesystem::remove_all(doomed_path);
        doomed.clear();
    };
    WalkTally tally;
    const WalkResult result = walk_folder_tree(path(), WalkOptions{}, tally, hooks);
    EXPECT_EQ(result.root_error, 0);
    EXPECT_EQ(line_count(hooks.events), 1u);
    EXPECT_NE(std::find(hooks.events.begin(), hooks.events.end(), "1\t" + path("stays.bin") + "\n"),
              hooks.events.end());
}

// --- folders and files that cannot be read ------------------------------------------------

TEST_F(FolderWalk, ChosenFolderThatCannotBeListedGivesTheReason)
{
    write_file("plain.txt", {'x'});
    make_folder("locked");
    candidate("locked/inside.bin");
    set_mode("locked", 0);
    const struct {
        const char* name;
        int error;
    } chosen[] = {{"missing", ENOENT}, {"plain.txt", ENOTDIR}, {"locked", EACCES}};
    for (const auto& folder : chosen) {
        const std::vector<std::string> outcome = decode(run_unprivileged([&] {
            const WalkRecord record = walk(path(folder.name));
            return encode({record.reason, encode(record.events)});
        }));
        ASSERT_EQ(outcome.size(), 2u) << folder.name;
        EXPECT_EQ(outcome[0], std::strerror(folder.error)) << folder.name;
        EXPECT_EQ(decode(outcome[1]), std::vector<std::string>{}) << folder.name;
    }
}

// Unprivileged: "locked" folders cannot be listed, "unsearchable" can be listed but its
// entries cannot be queried, "unreadable.bin" cannot be opened.
TEST_F(FolderWalk, SkipsWhatCannotBeListedQueriedOrReadSilently)
{
    for (const char* folder : {"locked", "open", "open/locked-too", "unsearchable"})
        make_folder(folder);
    candidate("locked/inside.bin");
    candidate("open/locked-too/inside.bin");
    candidate("open/readable.bin");
    candidate("readable.bin");
    candidate("unreadable.bin");
    candidate("unsearchable/inside.bin");
    set_mode("locked", 0);
    set_mode("open/locked-too", 0);
    set_mode("unreadable.bin", 0);
    set_mode("unsearchable", 0444);
    std::set<std::string> readable = candidates;
    readable.erase(path("unreadable.bin"));
    readable.erase(path("unsearchable/inside.bin"));

    const std::vector<std::string> outcome = decode(run_unprivileged([&] {
        const WalkRecord record = walk(path());
        return encode({record.reason, encode(record.events), encode(expected_events(path(), readable))});
    }));
    ASSERT_EQ(outcome.size(), 3u);
    EXPECT_EQ(outcome[0], "");
    const std::vector<std::string> events = decode(outcome[1]);
    EXPECT_EQ(events, decode(outcome[2]));
    EXPECT_EQ(line_count(events), 2u);
    // Every entry that a listing yields is pumped; the locked folders yield none.
    EXPECT_EQ(std::count(events.begin(), events.end(), pump), 8);
}

// --- stopping, hooks, options -------------------------------------------------------------

class StoppingHooks : public RecordingHooks {
public:
    bool keep_going(const WalkProgress& progress) override
    {
        RecordingHooks::keep_going(progress);
        return events.size() < stop_after;
    }
    std::size_t stop_after = 0;
};

TEST_F(FolderWalk, StopsAtTheEntryWhosePumpSaysSo)
{
    make_folder("a/b");
    for (const char* file : {"one.bin", "a/two.bin", "a/b/three.bin", "four.bin"})
        candidate(file);
    const std::vector<std::string> whole = walk(path()).events;
    for (std::size_t stop_after = 1; stop_after <= whole.size(); ++stop_after) {
        if (whole[stop_after - 1] != pump)
            continue;
        StoppingHooks hooks;
        hooks.stop_after = stop_after;
        WalkTally tally;
        const WalkResult result = walk_folder_tree(path(), WalkOptions{}, tally, hooks);
        EXPECT_EQ(result.end, WalkEnd::stopped);
        EXPECT_EQ(hooks.events, std::vector<std::string>(whole.begin(), whole.begin() + stop_after));
    }
}

class ThrowingHooks : public RecordingHooks {
public:
    void on_hit(const Hit&) override { throw std::runtime_error("sink failed"); }
};

TEST_F(FolderWalk, WhatAHookThrowsReachesTheCaller)
{
    make_folder("sub");
    candidate("sub/file.bin");
    ThrowingHooks hooks;
    WalkTally tally;
    EXPECT_THROW(walk_folder_tree(path(), WalkOptions{}, tally, hooks), std::runtime_error);
    EXPECT_FALSE(holds_any_folder_of(path()));
}

TEST_F(FolderWalk, ExcludedNamesAreNeitherWalkedNorTested)
{
    make_folder("cache");
    make_folder("keep");
    candidate("keep/a.bin");
    write_candidate("cache/b.bin");
    write_candidate("keep/c.tmp");
    RecordingHooks hooks;
    WalkOptions options;
    options.exclude = {"cache", "*.tmp"};
    WalkTally tally;
    walk_folder_tree(path(), options, tally, hooks);
    EXPECT_EQ(hooks.events, (std::vector<std::string>{pump, pump, "1\t" + path("keep/a.bin") + "\n"}));
    EXPECT_EQ(tally.entries, 2u);
}

// As root, reading a file or a folder would move its access time to now; the walk leaves
// both where they were.
TEST_F(FolderWalk, LeavesAccessTimesAsTheyWere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, which may open any file without updating its access time";
    make_folder("folder");
    write_candidate("folder/candidate.bin");
    write_sparse_file("folder/zeros.bin", release_min_size, {});
    // Another user's file: only root's right to ask for it keeps its access time.
    write_candidate("folder/others.bin");
    ASSERT_EQ(chown(path("folder/others.bin").c_str(), 65534, 65534), 0);
    const std::vector<std::string> watched = {"folder", "folder/candidate.bin", "folder/zeros.bin",
                                              "folder/others.bin"};
    const timespec two_days_ago{time(nullptr) - 2 * 24 * 3600, 0};
    auto age = [&](const std::string& relative) {
        const timespec times[2] = {two_days_ago, {0, UTIME_OMIT}};
        ASSERT_EQ(utimensat(AT_FDCWD, path(relative).c_str(), times, 0), 0);
    };
    auto access_time = [&](const std::string& relative) {
        struct stat status {};
        stat(path(relative).c_str(), &status);
        return status.st_atime;
    };
    // A plain read must move the access time here, or the test would prove nothing.
    write_file("probe", {1, 2, 3});
    age("probe");
    std::system(("cat '" + path("probe") + "' >/dev/null").c_str());
    if (access_time("probe") == two_days_ago.tv_sec)
        GTEST_SKIP() << "this file system does not record access times";

    for (const std::string& relative : watched)
        age(relative);
    ASSERT_EQ(line_count(walk(path("folder")).events), 2u);
    for (const std::string& relative : watched)
        EXPECT_EQ(access_time(relative), two_days_ago.tv_sec) << relative;
}
