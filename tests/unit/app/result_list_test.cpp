// SPDX-License-Identifier: MIT
// The result list draws a line feed inside a line as ^J, and only that.
#include "result_list.h"

#include <gtest/gtest.h>

struct ShownCase {
    const char* stored;
    const char* shown;
};

void PrintTo(const ShownCase& line, std::ostream* out) { *out << '"' << line.stored << '"'; }

class ShownLine : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownLine, OnlyInnerLineFeedsChange)
{
    EXPECT_EQ(shown_line(GetParam().stored), GetParam().shown);
    // Lines without one are left to the toolkit.
    EXPECT_EQ(has_inner_line_feed(GetParam().stored), std::string(GetParam().stored) != GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Lines, ShownLine,
                         ::testing::Values(ShownCase{"1\t/data/a\nb.bin\n", "1\t/data/a^Jb.bin\n"},
                                           ShownCase{"2\t/data/\n\n\n", "2\t/data/^J^J\n"},
                                           ShownCase{"3\t/data/plain.bin\n", "3\t/data/plain.bin\n"},
                                           ShownCase{"\n", "\n"}, ShownCase{"", ""},
                                           ShownCase{"@C1@bTerminado /data", "@C1@bTerminado /data"}));
