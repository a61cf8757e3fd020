// SPDX-License-Identifier: MIT
// Folders of 100,000 entries, and paths far beyond the length limit.
#include "walk_in_child.h"

#include "temp_tree.h"

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class DeepAndWide : public TempTree {};

TEST_F(DeepAndWide, FolderOfAHundredThousandEntries)
{
    make_folder("wide");
    const int folder = open(path("wide").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    for (int index = 0; index < 100000; ++index) {
        const std::string name = "entry" + std::to_string(index);
        const int file = openat(folder, name.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0) << name;
        close(file);
    }
    close(folder);
    std::vector<std::string> expected;
    for (const char* name : {"wide/first", "wide/middle", "wide/zlast"}) {
        write_candidate(name);
        expected.push_back(path(name));
    }
    expect_listed_once(walk_in_child(path()), expected);
}

namespace {

// Removes `name` in `folder` and everything below it through handles, for trees whose paths
// are too long to name whole.
void remove_tree_at(int folder, const std::string& name)
{
    const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (inner >= 0) {
        DIR* listing = fdopendir(dup(inner));
        std::vector<std::string> names;
        while (const dirent* entry = readdir(listing))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(listing);
        for (const std::string& child : names)
            if (unlinkat(inner, child.c_str(), 0) != 0)
                remove_tree_at(inner, child);
        close(inner);
    }
    unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

// Names of the longest length a name may have, and paths far longer than PATH_MAX: the walk
// reaches every folder by handle, so a path's length is no limit.
TEST_F(DeepAndWide, PathsBeyondTheLengthLimit)
{
    const std::string longest_name(NAME_MAX, 'n');
    write_candidate(longest_name);
    std::vector<std::string> expected{path(longest_name)};

    const std::string folder_name(NAME_MAX, 'f');
    const int root = open(path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    int folder = dup(root);
    std::string deep = path();
    while (deep.size() < 3 * PATH_MAX) {
        ASSERT_EQ(mkdirat(folder, folder_name.c_str(), 0755), 0);
        const int inner = openat(folder, folder_name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        ASSERT_GE((folder = inner), 0);
        deep += "/" + folder_name;
        if (deep.size() > PATH_MAX && expected.size() == 1) {
            write_candidate_at(folder, "just-past-the-limit");
            expected.push_back(deep + "/just-past-the-limit");
        }
    }
    write_candidate_at(folder, "deepest");
    expected.push_back(deep + "/deepest");
    ASSERT_GT(expected.back().size(), static_cast<std::size_t>(3 * PATH_MAX));
    close(folder);

    expect_listed_once(walk_in_child(path()), expected);

    // The fixture removes the tree by its paths, so the part too long to name goes first.
    remove_tree_at(root, folder_name);
    close(root);
}
