// SPDX-License-Identifier: MIT
// The child-process runner and the listing check shared by the hostile-tree tests.
#include "walk_in_child.h"

#include "folder_walk.h"
#include "look_ahead.h"
#include "temp_tree.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Walks a tree in a forked child and checks in the parent what the child listed. The child's hooks
// put each result line behind its length in one string, run_forked hands that string back, and
// walk_in_child cuts it into lines again. The two expect functions then check numbering and paths.
// Memory the hooks change in the child stays there, so only the framed string reaches the test.
constexpr unsigned walk_deadline_seconds = 60;

// Lines may hold any byte, line feeds included, so each goes out behind its length.
class FramingHooks : public WalkHooks {
public:
    explicit FramingHooks(const ChildOptions& options) : options_(options) {}

    bool keep_going(const WalkProgress&) override
    {
        if (options_.on_pump)
            options_.on_pump();
        // The walk is never asked to stop: it ends by itself or at the deadline.
        return true;
    }

    void on_hit(const Hit& hit) override
    {
        const std::string line = std::to_string(hit.number) + "\t" + hit.path + "\n";
        // Hit 1 at "/t/a" gives the 7 bytes "1\t/t/a\n" behind an 8-byte size. Native byte order
        // will do, as the same program reads it back.
        const std::uint64_t size = line.size();
        framed_lines.append(reinterpret_cast<const char*>(&size), sizeof size);
        framed_lines += line;
    }

    void on_decision(const Decision& decision) override
    {
        if (options_.on_decision)
            options_.on_decision(decision.path, decision.kind);
    }

    std::string framed_lines;

private:
    // Held by reference, so the options must outlive the hooks.
    const ChildOptions& options_;
};

std::string walk_as_child(const std::string& root, const ChildOptions& options)
{
    // Set in the child because fork does not pass on a pending alarm; SIGALRM's default action
    // then ends a walk that blocks.
    alarm(walk_deadline_seconds);
    // Groups go before the user: once setuid has given up root, the process may no longer change
    // them.
    if (options.unprivileged && geteuid() == 0) {
        const gid_t nobody = 65534;
        if (setgroups(1, &nobody) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(3);
    }
    if (options.open_file_limit != 0) {
        const rlimit limit{options.open_file_limit, options.open_file_limit};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(5);
    }
    FramingHooks hooks(options);
    WalkTally tally;
    WalkOptions walk_options;
    walk_options.jobs = hostile_jobs();
    keep_look_ahead_busy(walk_options.jobs > 1);
    walk_folder_tree(root, walk_options, tally, hooks);
    return hooks.framed_lines;
}

}  // namespace

unsigned hostile_jobs()
{
    const char* jobs = std::getenv("VADREK_HOSTILE_JOBS");
    // atoi gives 0 for text that is no number, so that, 0 and negative values all mean one thread.
    return jobs && std::atoi(jobs) > 1 ? static_cast<unsigned>(std::atoi(jobs)) : 1;
}

std::vector<std::string> walk_in_child(const std::string& root, const ChildOptions& options)
{
    const std::string received = run_forked([&] { return walk_as_child(root, options); });

    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position + sizeof(std::uint64_t) <= received.size()) {
        std::uint64_t size;
        // Copied bytewise, since a frame can start at any offset, aligned for a 64-bit integer or
        // not.
        std::copy_n(received.data() + position, sizeof size, reinterpret_cast<char*>(&size));
        position += sizeof size;
        // substr stops at the end of the data, so a frame cut short yields a shortened last line.
        lines.push_back(received.substr(position, size));
        position += size;
    }
    return lines;
}

void expect_listed_once(const std::vector<std::string>& lines, std::vector<std::string> expected)
{
    std::vector<std::string> listed;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string number = std::to_string(index + 1) + "\t";
        const std::string& line = lines[index];
        ASSERT_TRUE(line.size() > number.size() && line.compare(0, number.size(), number) == 0 &&
                    line.back() == '\n')
            << "line " << index + 1 << " is " << line;
        // Only the number and the final line feed come off, so tabs and line feeds inside a path
        // survive: "2\t/t/b\n" leaves 7 - 2 - 1 = 4 bytes, "/t/b".
        listed.push_back(line.substr(number.size(), line.size() - number.size() - 1));
    }
    // Sorting makes the folder's reading order irrelevant, while a path listed twice still shows
    // as an extra element.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

void expect_listed_once_while_changing(const std::vector<std::string>& lines,
                                       const std::vector<std::string>& expected,
                                       const std::vector<std::string>& existed)
{
    if (hostile_jobs() == 1) {
        expect_listed_once(lines, expected);
        return;
    }
    // With several threads `expected` is not consulted: a path missing from the lines is no
    // failure here.
    std::set<std::string> listed;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string number = std::to_string(index + 1) + "\t";
        const std::string& line = lines[index];
        ASSERT_TRUE(line.size() > number.size() && line.compare(0, number.size(), number) == 0 &&
                    line.back() == '\n')
            << "line " << index + 1 << " is " << line;
        const std::string listed_path = line.substr(number.size(), line.size() - number.size() - 1);
        EXPECT_NE(std::find(existed.begin(), existed.end(), listed_path), existed.end())
            << "never a candidate: " << listed_path;
        EXPECT_TRUE(listed.insert(listed_path).second) << "listed twice: " << listed_path;
    }
}

bool holds_folder_open(const std::string& folder)
{
    char wanted[PATH_MAX];
    // The links in /proc/self/fd name resolved paths, so a folder reached through a link would not
    // match unresolved. A folder that is already gone counts as not held.
    if (!realpath(folder.c_str(), wanted))
        return false;
    DIR* descriptors = opendir("/proc/self/fd");
    if (!descriptors)
        return false;
    bool found = false;
    while (const dirent* entry = readdir(descriptors)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
        // readlink adds no terminating zero, so its result bounds the string; it fails on "." and
        // "..", which skips them.
        if (size > 0 && std::string(target, static_cast<std::size_t>(size)) == wanted)
            found = true;
    }
    closedir(descriptors);
    return found;
}

void write_candidate_at(int folder, const std::string& name)
{
    const int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << name.size() << "-byte name";
    const std::vector<unsigned char> head = random_bytes(13312);
    ASSERT_EQ(write(file, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Sets the full length without writing it: bytes added past the random head read as zeros.
    ASSERT_EQ(ftruncate(file, release_min_size), 0);
    close(file);
}
