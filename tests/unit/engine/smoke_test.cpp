// A first walk over a small tree: two candidates in listing order, one in a subfolder.
#include "folder_walk.h"
#include "temp_tree.h"

namespace {

void ignore_events(void*) {}

void collect_line(void* context, const std::string& line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

}  // namespace

class WalkSmoke : public TempTree {};

TEST_F(WalkSmoke, ListsCandidatesAndSkipsTheRest)
{
    make_folder("sub");
    write_candidate("sub/hidden.bin");
    write_sparse_file("sub/zeros.bin", 5242880, {});
    std::vector<std::string> lines;
    int hits = 0;
    const std::string failure = walk_folder_tree(path(), release_min_size, hits, "release",
                                                 ScanHooks{ignore_events, collect_line, &lines});
    EXPECT_EQ(failure, "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "1\t" + path("sub/hidden.bin") + "\n");
}
