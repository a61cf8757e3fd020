// SPDX-License-Identifier: MIT
// The walk with the look-ahead's workers tells exactly what the walk alone tells, over a
// table of trees, holds a bounded amount of memory however large a folder is, and leaves
// signals sent to the process to the thread that handles them.
#include "file_access.h"
#include "folder_walk.h"
#include "look_ahead.h"
#include "temp_tree.h"

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr unsigned many_jobs = 8;

// AddressSanitizer holds freed memory back for a while, so the walk's peak says nothing
// there; the walk still runs to its end.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_is_measured = false;
#else
constexpr bool memory_is_measured = true;
#endif

class LookAheadTrees;

namespace {

// Everything a walk tells, in order, one line each: every pump with its folder, every hit
// and every decision with all its fields.
class Transcript : public WalkHooks {
public:
    bool keep_going(const WalkProgress& progress) override
    {
        text << "pump " << progress.folder << '\n';
        return true;
    }
    void on_hit(const Hit& hit) override
    {
        text << "hit " << hit.number << '\t' << hit.path << ' ' << hit.facts.size << ' '
             << hit.facts.inode << ' ' << hit.chi_square << ' ' << hit.sample_length << '\n';
    }
    void on_decision(const Decision& decision) override
    {
        text << "decision " << static_cast<int>(decision.kind) << ' ' << decision.path << ' '
             << decision.size << ' ' << decision.statistic << ' ' << decision.passed << ' '
             << (decision.signature ? decision.signature->debug_label : "-") << ' '
             << decision.error << ' ' << decision.hit_number << '\n';
    }
    std::ostringstream text;
};

// Tells nothing, keeps nothing.
class QuietHooks : public WalkHooks {
public:
    void on_hit(const Hit&) override {}
};

struct TreeCase {
    const char* name;
    void (*make)(LookAheadTrees& tree);
    void (*set_options)(WalkOptions& options);
    bool unprivileged;               // permissions bite in the walk's process
    std::size_t open_file_limit;     // 0: the process's own
    bool untyped_listing;            // listings give no entry types
};

void PrintTo(const TreeCase& tree, std::ostream* out)
{
    *out << tree.name;
}

void low_floor(WalkOptions& options)
{
    options.min_size = low_min_size;
}

void exclusions_and_link_lookups(WalkOptions& options)
{
    options.min_size = low_min_size;
    options.exclude = {"*.skip", "skipped-folder"};
    options.look_up_link_targets = true;
    options.one_file_system = true;
}

}  // namespace

class LookAheadTrees : public TempTree, public ::testing::WithParamInterface<TreeCase> {
public:
    // Files of every outcome: candidates, and files stopped by each gate and test in turn.
    void files_of_every_kind(const std::string& folder, int count)
    {
        for (int index = 0; index < count; ++index) {
            const std::string name = (folder.empty() ? "" : folder + "/") + "file" + std::to_string(index);
            switch (index % 7) {
            case 0: write_candidate(name); break;
            case 1: write_sparse_file(name, release_min_size, {}); break;              // zeros
            case 2: write_sparse_file(name, release_min_size, {'%', 'P', 'D', 'F'}); break;
            case 3: write_candidate(name, release_min_size + 1); break;                // odd size
            case 4: write_candidate(name, excluded_size); break;
            case 5: write_candidate(name, low_min_size); break;                        // low floor
            default: write_file(name, {1, 2, 3}); break;
            }
        }
    }

    // Wider than the look-ahead's window, with subfolders among the files at every depth.
    static void wide_and_nested(LookAheadTrees& tree)
    {
        tree.files_of_every_kind("", 700);
        for (const char* folder : {"a", "a/b", "a/b/c", "a/d", "e", "e/f"}) {
            tree.make_folder(folder);
            tree.files_of_every_kind(folder, 40);
        }
    }

    static void links_and_special_files(LookAheadTrees& tree)
    {
        tree.make_folder("real");
        tree.files_of_every_kind("real", 14);
        tree.make_symlink(tree.path("real/file0"), "link-to-candidate");
        tree.make_symlink(tree.path("real"), "link-to-folder");
        tree.make_symlink(tree.path("nowhere"), "dangling");
        tree.make_fifo("pipe");
        tree.make_fifo("real/pipe");
        ::mknod(tree.path("socket").c_str(), S_IFSOCK | 0644, 0);
        tree.write_candidate("after-the-pipe");
    }

    static void unreadable_places(LookAheadTrees& tree)
    {
        tree.make_folder("open");
        tree.files_of_every_kind("open", 14);
        tree.make_folder("locked");
        tree.write_candidate("locked/hidden");
        tree.make_folder("unlistable");
        tree.write_candidate("unlistable/hidden");
        tree.write_candidate("unreadable-candidate");
        tree.set_mode("unreadable-candidate", 0);
        tree.set_mode("locked", 0);
        tree.set_mode("unlistable", 0311);
    }

    static void exclusions(LookAheadTrees& tree)
    {
        tree.files_of_every_kind("", 14);
        tree.write_candidate("candidate.skip");
        tree.make_folder("skipped-folder");
        tree.write_candidate("skipped-folder/inside");
        tree.make_folder("kept");
        tree.files_of_every_kind("kept", 14);
        tree.make_symlink(tree.path("nowhere"), "dangling");
        tree.make_symlink(tree.path("kept"), "link-to-folder");
    }

    // Deeper than the open-file limit lets the walk hold listings open.
    static void deep(LookAheadTrees& tree)
    {
        std::string folder;
        for (int depth = 0; depth < 40; ++depth) {
            folder += (depth ? "/" : "") + std::string("level") + std::to_string(depth);
            tree.make_folder(folder);
            tree.files_of_every_kind(folder, 3);
        }
    }

    static void awkward_names(LookAheadTrees& tree)
    {
        for (const std::string& name : {std::string("line\nfeed"), std::string("\xff\xfe bytes"),
                                       std::string(".hidden"), std::string("a & <b>"),
                                       std::string(255, 'n')}) {
            tree.make_folder(name);
            tree.files_of_every_kind(name, 7);
            tree.write_candidate(name + "/" + name);
        }
    }

    std::string transcript(unsigned jobs)
    {
        const TreeCase& tree = GetParam();
        auto walk = [&] {
            if (tree.open_file_limit != 0) {
                const rlimit limit{tree.open_file_limit, tree.open_file_limit};
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    _exit(5);
            }
            mask_listing_types(tree.untyped_listing);
            keep_look_ahead_busy(jobs > 1);
            WalkOptions options;
            options.jobs = jobs;
            if (tree.set_options)
                tree.set_options(options);
            Transcript hooks;
            WalkTally tally;
            walk_folder_tree(path(), options, tally, hooks);
            hooks.text << "tally " << tally.folders << ' ' << tally.files << ' ' << tally.entries
                       << ' ' << tally.errors << ' ' << tally.hits << '\n';
            return hooks.text.str();
        };
        return tree.unprivileged ? run_unprivileged(walk) : run_forked(walk);
    }
};

TEST_P(LookAheadTrees, ManyJobsTellExactlyWhatOneTells)
{
    GetParam().make(*this);
    const std::string alone = transcript(1);
    EXPECT_NE(alone.find("hit 1\t"), std::string::npos);
    EXPECT_EQ(transcript(many_jobs), alone);
    EXPECT_EQ(transcript(2), alone);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, LookAheadTrees,
    ::testing::Values(
        TreeCase{"wide_and_nested", &LookAheadTrees::wide_and_nested, nullptr, false, 0, false},
        TreeCase{"wide_and_nested_untyped", &LookAheadTrees::wide_and_nested, nullptr, false, 0, true},
        TreeCase{"links_and_special_files", &LookAheadTrees::links_and_special_files, &low_floor, false, 0, false},
        TreeCase{"unreadable_places", &LookAheadTrees::unreadable_places, &low_floor, true, 0, false},
        TreeCase{"exclusions_and_link_lookups", &LookAheadTrees::exclusions, &exclusions_and_link_lookups, false, 0, false},
        TreeCase{"deep_with_few_handles", &LookAheadTrees::deep, &low_floor, false, 24, false},
        TreeCase{"awkward_names", &LookAheadTrees::awkward_names, &low_floor, false, 0, true}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

class LookAheadMemory : public TempTree {};

// Every file of the folder reaches the sample read, and every name is long: a look-ahead
// that listed the whole folder, or read every head, ahead of the walk would hold tens of
// MiB (and over a GiB of heads).
TEST_F(LookAheadMemory, FolderOfAHundredThousandFilesStaysSmall)
{
    make_folder("wide");
    const int folder = open(path("wide").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const std::string long_name(200, 'x');
    for (int index = 0; index < 100000; ++index) {
        const std::string name = long_name + std::to_string(index);
        const int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0) << name;
        ASSERT_EQ(ftruncate(file, release_min_size), 0);
        close(file);
    }
    close(folder);

    const std::string growth = run_forked([&] {
        keep_look_ahead_busy(true);
        WalkOptions options;
        options.jobs = many_jobs;
        QuietHooks hooks;
        WalkTally tally;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        walk_folder_tree(path("wide"), options, tally, hooks);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        if (tally.files != 100000)
            _exit(6);
        return std::to_string(after.ru_maxrss - before.ru_maxrss);
    });
    constexpr long most_growth_kib = 8 * 1024;
    if (memory_is_measured) {
        EXPECT_LT(std::stol(growth), most_growth_kib);
    }
}

namespace {

std::atomic<long> stop_handled_by{0};

extern "C" void note_stop_thread(int)
{
    stop_handled_by = syscall(SYS_gettid);
}

// Whether `signal` is blocked in the thread `task` of this process, as its status tells.
bool is_blocked_in(const std::string& task, int signal)
{
    std::ifstream status("/proc/self/task/" + task + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Mid-walk, with the workers busy: every other thread has SIGTERM blocked, and a SIGTERM
// sent to the process while the walk's thread holds it back is handled by the walk's
// thread once it lets it through, not by a worker meanwhile.
class SignalCheck : public WalkHooks {
public:
    bool keep_going(const WalkProgress& progress) override
    {
        if (progress.tally.entries != 100)
            return true;
        const std::string self = std::to_string(syscall(SYS_gettid));
        DIR* tasks = opendir("/proc/self/task");
        while (const dirent* task = readdir(tasks)) {
            const std::string name = task->d_name;
            if (name == "." || name == ".." || name == self)
                continue;
            ++workers;
            blocked += is_blocked_in(name, SIGTERM) && is_blocked_in(name, SIGINT);
        }
        closedir(tasks);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        kill(getpid(), SIGTERM);
        // A worker that let the signal through would have it by now, or soon after.
        for (int turn = 0; turn < 1000 && stop_handled_by == 0; ++turn)
            usleep(1000);
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        handled_by_walk = stop_handled_by == std::stol(self);
        return true;
    }
    void on_hit(const Hit&) override {}
    int workers = 0;
    int blocked = 0;
    bool handled_by_walk = false;
};

}  // namespace

class LookAheadSignals : public TempTree {};

TEST_F(LookAheadSignals, ProcessSignalsReachTheWalksThreadNotAWorker)
{
    for (int index = 0; index < 300; ++index)
        write_file("file" + std::to_string(index), {1, 2, 3});
    const std::string outcome = run_forked([&] {
        struct sigaction handler {};
        handler.sa_handler = note_stop_thread;
        sigemptyset(&handler.sa_mask);
        sigaction(SIGTERM, &handler, nullptr);
        keep_look_ahead_busy(true);
        WalkOptions options;
        options.jobs = many_jobs;
        SignalCheck hooks;
        WalkTally tally;
        walk_folder_tree(path(), options, tally, hooks);
        return "workers " + std::to_string(hooks.workers) + " blocked " + std::to_string(hooks.blocked) +
               " handled by the walk " + std::to_string(hooks.handled_by_walk);
    });
    EXPECT_EQ(outcome, "workers 7 blocked 7 handled by the walk 1");
}
