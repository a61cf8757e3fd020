// SPDX-License-Identifier: MIT
// Entries that are not plain files or folders: pipes, sockets, device nodes and links of
// every kind. None is opened, followed or listed.
#include "walk_in_child.h"

#include "candidate_check.h"
#include "temp_tree.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

class SpecialFiles : public TempTree {
protected:
    void make_socket(const std::string& relative)
    {
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string where = path(relative);
        ASSERT_LT(where.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, where.c_str(), where.size() + 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(listener);
    }

    // Device nodes need the right to make them; without it only these rows are left out.
    void make_device(const std::string& relative, mode_t type, dev_t device)
    {
        if (mknod(path(relative).c_str(), type | 0644, device) != 0)
            std::cout << "[ SKIPPED  ] device node " << relative << ": " << std::strerror(errno)
                      << " (device nodes need root)\n";
    }
};

TEST_F(SpecialFiles, NothingButRealCandidatesIsListed)
{
    make_folder("real");
    write_candidate("real/one");
    write_candidate("real/two");
    make_fifo("pipe");
    make_socket("socket");
    make_device("zero-device", S_IFCHR, makedev(1, 5));
    make_device("block-device", S_IFBLK, makedev(7, 0));
    make_symlink(path("missing"), "dangling");
    make_symlink("loop-b", "loop-a");
    make_symlink("loop-a", "loop-b");
    make_symlink("self", "self");
    make_symlink(path("real/one"), "link-to-candidate");
    make_symlink("real", "link-to-folder");
    make_symlink("..", "real/link-to-parent");
    make_symlink(".", "link-to-here");

    expect_listed_once(walk_in_child(path()), {path("real/one"), path("real/two")});
}

// A file can turn into a pipe after the walk has found its size; the tests then open it
// without waiting for a writer (the child's deadline fails the test if they wait).
TEST_F(SpecialFiles, ReadingTestsNeverWaitOnAPipe)
{
    make_fifo("pipe");
    ChildOptions options;
    options.on_pump = [pipe = path("pipe")] {
        DecisionObserver quiet;
        if (looks_random(pipe, quiet) || has_known_signature(pipe, quiet))
            _exit(6);
    };
    write_candidate("candidate");
    expect_listed_once(walk_in_child(path(), options), {path("candidate")});
}
