// SPDX-License-Identifier: MIT
// The temporary-tree fixture and the unprivileged runner.
#include "temp_tree.h"

#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

std::vector<unsigned char> random_bytes(std::size_t count, std::uint32_t seed)
{
    // xorshift32: deterministic, and uniform enough that 13312 bytes of it land near 255.
    std::vector<unsigned char> bytes(count);
    // Xorshift maps zero to zero, so a zero seed would yield nothing but zeros; it is replaced by
    // 1 and gives the same bytes as seed 1.
    std::uint32_t state = seed ? seed : 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }
    // Keep clear of every signature: no table entry starts with 0x00.
    if (!bytes.empty())
        bytes[0] = 0x00;
    return bytes;
}

void TempTree::SetUp()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array. It creates the
    // folder with mode 0700, hence the chmod below.
    char pattern[] = "/tmp/vadrek-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    chmod(root_.c_str(), 0755);  // readable by the unprivileged runner
}

void TempTree::TearDown()
{
    // Give back every right first, so that unreadable folders can be removed.
    boost::system::error_code ignored;
    // The iterator yields a folder before it descends into it, so the chmod in the body comes in
    // time to let increment open a folder a test had locked.
    for (boost::filesystem::recursive_directory_iterator it(root_, ignored), end; it != end;
         it.increment(ignored)) {
        // chmod follows symbolic links, so without this check a link could change the mode of a
        // file outside the tree.
        if (!boost::filesystem::is_symlink(it->symlink_status()))
            chmod(it->path().c_str(), 0755);
    }
    boost::filesystem::remove_all(root_, ignored);
}

std::string TempTree::path(const std::string& relative) const
{
    return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::make_folder(const std::string& relative)
{
    boost::filesystem::create_directories(path(relative));
}

void TempTree::write_file(const std::string& relative, const std::vector<unsigned char>& bytes)
{
    FILE* file = std::fopen(path(relative).c_str(), "wb");
    ASSERT_NE(file, nullptr) << path(relative);
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

void TempTree::write_sparse_file(const std::string& relative, std::uint64_t size,
                                 const std::vector<unsigned char>& head)
{
    write_file(relative, head);
    // Extending with truncate leaves a hole that reads as zeros. A `size` below the head's length
    // would cut the head: the 13312 bytes of a candidate need at least that size.
    ASSERT_EQ(truncate(path(relative).c_str(), static_cast<off_t>(size)), 0) << path(relative);
}

void TempTree::write_candidate(const std::string& relative, std::uint64_t size)
{
    write_sparse_file(relative, size, random_bytes(13312));
}

void TempTree::make_symlink(const std::string& target, const std::string& relative)
{
    // The target is stored as given, not resolved against the tree: a relative one counts from the
    // link's own folder, and it need not exist.
    ASSERT_EQ(symlink(target.c_str(), path(relative).c_str()), 0) << path(relative);
}

void TempTree::make_fifo(const std::string& relative)
{
    ASSERT_EQ(mkfifo(path(relative).c_str(), 0644), 0) << path(relative);
}

void TempTree::set_mode(const std::string& relative, unsigned mode)
{
    ASSERT_EQ(chmod(path(relative).c_str(), mode), 0) << path(relative);
}

std::string run_forked(const std::function<std::string()>& work)
{
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        // Without its read end, the child gets an error or a signal from write, instead of
        // blocking, should the parent go away.
        close(channel[0]);
        const std::string text = work();
        std::size_t written = 0;
        // A pipe may take just part of a long text per write, so the loop resumes after the bytes
        // already accepted.
        while (written < text.size()) {
            ssize_t got = write(channel[1], text.data() + written, text.size() - written);
            if (got <= 0)
                _exit(4);
            written += static_cast<std::size_t>(got);
        }
        // _exit keeps the child from running the test program's exit handlers or flushing its
        // copied output buffers a second time.
        _exit(0);
    }
    close(channel[1]);
    // Drained before waitpid, so a text larger than the pipe's capacity cannot leave parent and
    // child waiting for each other.
    const std::string text = read_to_end(channel[0]);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal is told apart first, because WEXITSTATUS has meaning just for a normal
    // exit. The SIGALRM note serves work that sets itself an alarm.
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the forked child died of signal " << WTERMSIG(status)
                      << (WTERMSIG(status) == SIGALRM ? " (still running after its deadline)" : "");
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the forked child failed";
    }
    return text;
}

std::string run_unprivileged(const std::function<std::string()>& work)
{
    return run_forked([&] {
        if (geteuid() == 0) {
            const gid_t nobody_group = 65534;
            // Groups first and the user last: once setuid has given up root, the process may no
            // longer change its groups. setgroups also drops root's supplementary groups, which
            // could still grant access. When not started as root, the work runs under the current
            // identity.
            if (setgroups(1, &nobody_group) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
        }
        return work();
    });
}

std::vector<std::string> listed_names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    return names;
}

std::string read_to_end(int descriptor)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Ends at end of file (0) or on an error (-1), returning what was read so far. For a pipe, the
    // end comes once every copy of the write end is closed. Zero bytes are kept, as the length is
    // passed to append.
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}
