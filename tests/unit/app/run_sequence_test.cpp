// SPDX-License-Identifier: MIT
// The pieces of the run that need no window: the drive-root fix-up, the size floor and the
// start time line.
#include "html_report.h"
#include "run_sequence.h"

#include <gtest/gtest.h>

#include <regex>

// Each row pairs a folder as chosen with the path that fix_drive_root must return for it; equal
// texts mean it comes back unchanged.
struct FixUpCase {
    const char* chosen;
    const char* scanned;
};

void PrintTo(const FixUpCase& fix_up, std::ostream* out) { *out << '"' << fix_up.chosen << '"'; }

class DriveRoot : public ::testing::TestWithParam<FixUpCase> {};

TEST_P(DriveRoot, OnlyAFinalColonGetsASlash)
{
    EXPECT_EQ(fix_drive_root(GetParam().chosen), GetParam().scanned);
}

// "C:" gains its slash because the colon comes last, while "/a:b/c" has its colon inside and
// stays. The empty path has no last character and must stay empty.
INSTANTIATE_TEST_SUITE_P(Paths, DriveRoot,
                         ::testing::Values(FixUpCase{"C:", "C:/"}, FixUpCase{"/mnt/usb:", "/mnt/usb:/"},
                                           FixUpCase{"C:/", "C:/"}, FixUpCase{"/a:b/c", "/a:b/c"},
                                           FixUpCase{"/data/", "/data/"}, FixUpCase{"/data", "/data"},
                                           FixUpCase{"", ""}));

TEST(SizeFloor, OnlyTheExactReleaseModeGetsFiveMebibytes)
{
    // 5 * 1024 * 1024 = 5242880. The comparison is exact, so a capital letter or a trailing blank
    // gives 19456 (19 * 1024).
    EXPECT_EQ(size_floor("release"), 5242880u);
    for (const char* other_mode : {"debug", "Release", "release ", "", "profile"})
        EXPECT_EQ(size_floor(other_mode), 19456u) << other_mode;
}

TEST(StartTimeLine, IsLocalTimeInTheExtendedIsoFormWithoutFractionOrZone)
{
    const std::string line = start_time_line();
    // Ten characters of date, the T and eight of time make 19.
    EXPECT_EQ(line.size(), 19u) << line;
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << line;
}
