// SPDX-License-Identifier: MIT
// A file's byte runs from run lists as the library builds them: holes, gaps, the end past
// the last run, NTFS's initialised size, and the numbers a forged file system may hold.
#include "byte_runs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Turns rows of block-based run lists into The Sleuth Kit's attribute structures and checks the
// byte ranges that content_byte_runs makes of them. Each row is rebuilt as a linked list under a
// non-resident TSK_FS_ATTR, and the return value and the filled list are both compared with the
// row. Rows that expect false also expect an empty list, so a refused file must leave no partial
// ranges behind.
constexpr std::uint64_t block = 4096;
constexpr std::uint64_t partition = 1048576;

struct Run {
    std::uint64_t offset;  // in blocks, in the file
    std::uint64_t address; // in blocks, in the file system
    std::uint64_t length;  // in blocks
    int flags;
};

// file offset, image offset (0 for a hole), length, image bytes, zero fill
using Expected = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, bool, bool>;

struct Case {
    const char* name;
    std::uint64_t size;
    // In bytes from the start of the file. From here up to size the expected ranges carry zero
    // fill; where it equals size there is no such part.
    std::uint64_t initialised;
    // In bytes, unlike the run fields: 512 with a first run at block 10 puts file offset 0 at
    // at(10) + 512.
    std::uint32_t skipped;
    std::vector<Run> runs;
    bool known;
    std::vector<Expected> expected;
};

constexpr int sparse = TSK_FS_ATTR_RUN_FLAG_SPARSE;
constexpr int filler = TSK_FS_ATTR_RUN_FLAG_FILLER;

std::uint64_t at(std::uint64_t address)
{
    // Block addresses count from the start of the partition, image offsets from the start of the
    // image: at(10) is 1048576 + 10 * 4096 = 1089536.
    return partition + address * block;
}

// In the first row three blocks hold 12288 bytes, but the range ends at the size, 10000. In the
// address row block 2^52 times 4096 is 2^64, which wraps to 0 in 64 bits, so the multiplication
// itself has to be checked.
const Case cases[] = {
    {"one run, its slack left out", 10000, 10000, 0, {{0, 10, 3, 0}}, true, {{0, at(10), 10000, true, false}}},
    {"sparse runs and the end after the last run are holes",
     6 * block, 6 * block, 0,
     {{0, 10, 1, 0}, {1, 0, 2, sparse}, {3, 20, 1, 0}},
     true,
     {{0, at(10), block, true, false},
      {block, 0, 2 * block, false, true},
      {3 * block, at(20), block, true, false},
      {4 * block, 0, 2 * block, false, true}}},
    {"a gap between two runs is a hole",
     4 * block, 4 * block, 0,
     {{0, 10, 1, 0}, {3, 20, 1, 0}},
     true,
     {{0, at(10), block, true, false}, {block, 0, 2 * block, false, true}, {3 * block, at(20), block, true, false}}},
    {"past the initialised size the bytes keep their place and read as zeros",
     3 * block, 5000, 0,
     {{0, 10, 3, 0}},
     true,
     {{0, at(10), 5000, true, false}, {5000, at(10) + 5000, 3 * block - 5000, true, true}}},
    {"a run the library could not place reads as zeros", 2 * block, 2 * block, 0, {{0, 0, 2, filler}}, true,
     {{0, 0, 2 * block, false, true}}},
    {"the content starts skiplen bytes into the first run", 1000, 1000, 512, {{0, 10, 1, 0}}, true,
     {{0, at(10) + 512, 1000, true, false}}},
    {"no run at all: one hole", 8192, 8192, 0, {}, true, {{0, 0, 8192, false, true}}},
    {"runs out of file order", 3 * block, 3 * block, 0, {{1, 10, 1, 0}, {0, 20, 1, 0}}, false, {}},
    {"overlapping runs", 3 * block, 3 * block, 0, {{0, 10, 2, 0}, {1, 20, 2, 0}}, false, {}},
    {"an address past any image offset", block, block, 0, {{0, std::uint64_t{1} << 52, 1, 0}}, false, {}},
    {"a length that overflows", block, block, 0, {{0, 10, ~std::uint64_t{0} / 2, 0}}, false, {}},
};

class ByteRuns : public ::testing::TestWithParam<Case> {};

TEST_P(ByteRuns, CoverTheFileInOrderOrAreUnknown)
{
    const Case& row = GetParam();
    std::vector<TSK_FS_ATTR_RUN> runs(row.runs.size());
    for (std::size_t index = 0; index < runs.size(); ++index) {
        runs[index] = TSK_FS_ATTR_RUN{};
        runs[index].offset = row.runs[index].offset;
        runs[index].addr = row.runs[index].address;
        runs[index].len = row.runs[index].length;
        runs[index].flags = static_cast<TSK_FS_ATTR_RUN_FLAG_ENUM>(row.runs[index].flags);
        // The vector has its final size before the loop, so these pointers into it stay valid.
        runs[index].next = index + 1 < runs.size() ? &runs[index + 1] : nullptr;
    }
    TSK_FS_ATTR attribute{};
    attribute.flags = TSK_FS_ATTR_NONRES;
    attribute.size = static_cast<TSK_OFF_T>(row.size);
    attribute.nrd.initsize = static_cast<TSK_OFF_T>(row.initialised);
    attribute.nrd.skiplen = row.skipped;
    // data() of an empty vector need not be null, and the row without runs needs a null list head.
    attribute.nrd.run = runs.empty() ? nullptr : runs.data();

    std::vector<ByteRun> found = {{1, 2, 3, true, true}};  // replaced, never appended to
    EXPECT_EQ(content_byte_runs(&attribute, partition, block, found), row.known);
    std::vector<Expected> shown;
    // The image offset is compared only for ranges with image bytes; for holes it is replaced by
    // 0.
    for (const ByteRun& run : found)
        shown.emplace_back(run.file_offset, run.image_bytes ? run.image_offset : 0, run.length, run.image_bytes,
                           run.zero_fill);
    EXPECT_EQ(shown, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Lists, ByteRuns, ::testing::ValuesIn(cases), [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter name, so blanks and
    // punctuation become underscores.
    std::string name;
    for (const char* letter = info.param.name; *letter; ++letter)
        name += std::isalnum(static_cast<unsigned char>(*letter)) ? *letter : '_';
    return name;
});

}  // namespace
