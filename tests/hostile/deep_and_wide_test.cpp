// Trees deeper than the open-file limit, folders of 100,000 entries, paths at the limits.
#include "walk_in_child.h"

#include "temp_tree.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class DeepAndWide : public TempTree {};

TEST_F(DeepAndWide, DeeperThanTheOpenFileLimit)
{
    // One-letter folder names keep 2,000 levels inside the longest path the system opens.
    constexpr int depth = 2000;
    std::vector<std::string> expected;
    std::string relative = "d";
    for (int level = 1; level <= depth; ++level, relative += "/d") {
        ASSERT_EQ(mkdir(path(relative).c_str(), 0755), 0) << "level " << level;
        if (level == 1 || level == 31 || level == 1000 || level == depth) {
            write_candidate(relative + "/c");
            expected.push_back(path(relative + "/c"));
        }
    }
    WalkOptions options;
    options.open_file_limit = 32;
    expect_listed_once(walk_in_child(path(), options), expected);
}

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

// Names of the longest length a name may have, down to a path of PATH_MAX - 1 bytes; a
// folder whose path is longer cannot be named whole, so it counts as one that cannot be
// listed and the walk goes past it.
TEST_F(DeepAndWide, PathsAtTheLengthLimits)
{
    const std::string longest_name(NAME_MAX, 'n');
    write_candidate(longest_name);
    std::vector<std::string> expected{path(longest_name)};

    const std::string folder_name(NAME_MAX, 'f');
    int folder = open(path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    std::string deep = path();
    while (deep.size() + 1 + NAME_MAX + 2 <= PATH_MAX - 1) {  // room left for "/" and a name
        ASSERT_EQ(mkdirat(folder, folder_name.c_str(), 0755), 0);
        const int inner = openat(folder, folder_name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        ASSERT_GE((folder = inner), 0);
        deep += "/" + folder_name;
    }
    // The deepest candidate's path is exactly PATH_MAX - 1 bytes long.
    const std::string last_name(PATH_MAX - 1 - deep.size() - 1, 'c');
    ASSERT_LE(last_name.size(), static_cast<std::size_t>(NAME_MAX));
    write_candidate_at(folder, last_name);
    expected.push_back(deep + "/" + last_name);
    ASSERT_EQ(expected.back().size(), static_cast<std::size_t>(PATH_MAX - 1));

    ASSERT_EQ(mkdirat(folder, folder_name.c_str(), 0755), 0);
    const int too_deep = openat(folder, folder_name.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(too_deep, 0);
    write_candidate_at(too_deep, "unreachable");

    expect_listed_once(walk_in_child(path()), expected);

    // The fixture removes the tree by its paths, so the part too long to name goes first.
    EXPECT_EQ(unlinkat(too_deep, "unreachable", 0), 0);
    close(too_deep);
    EXPECT_EQ(unlinkat(folder, folder_name.c_str(), AT_REMOVEDIR), 0);
    close(folder);
}
