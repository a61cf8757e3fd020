// SPDX-License-Identifier: MIT
// The one routine that writes log lines, the notation of its numbers under any locale, and
// the reset of the six log files.
#include "debug_log.h"
#include "decision_log.h"
#include "log_folder.h"

#include <boost/filesystem/operations.hpp>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives append_log_line and reset_debug_logs in a fresh log folder per test and compares the
// resulting files byte for byte. A missing file reads back as nullopt and an emptied one as an
// empty string, so the tests can tell "not created" from "created empty". The notation test runs
// once per locale setting and puts the process-wide locales back afterwards. The reset tests loop
// over this list, so a name left out of it goes unchecked there.
const char* const six_logs[] = {"random.txt", "modulo.txt", "header.txt",
                                "chi.txt", "exceptions.txt", "report.txt"};

class AppendLogLine : public LogFolderTest {};

TEST_F(AppendLogLine, CreatesThenAppendsWholeLinesWithPiecesUnchanged)
{
    // The percent sequences would be expanded if a piece served as a format string, and 0xFF 0xFE
    // is not valid UTF-8. The dot ends the last hex escape; a hex digit in its place would be read
    // as part of it.
    const std::string awkward = "/a b/\t&<%s%n\xff\xfe.bin";
    append_log_line("chi.txt", "Random:\t", awkward, "\t", 0.0);
    append_log_line("chi.txt", std::string("x"));
    // 4294967808 is 2^32 + 512 and would come out as 512 if it were cut to 32 bits.
    append_log_line("report.txt", 12, "\t", std::uint64_t{4294967808u});
    EXPECT_EQ(read_log("chi.txt"), "Random:\t" + awkward + "\t0\nx\n");
    EXPECT_EQ(read_log("report.txt"), "12\t4294967808\n");
}

TEST_F(AppendLogLine, ALineThatCannotBeWrittenIsLostQuietly)
{
    // A folder in the way of the file name.
    make_folder("logs/chi.txt");
    append_log_line("chi.txt", "lost");
    append_log_line("modulo.txt", "kept");
    EXPECT_TRUE(boost::filesystem::is_directory(log_folder() + "/chi.txt"));
    EXPECT_EQ(read_log("modulo.txt"), "kept\n");

    // A working directory that the writer may not write in.
    set_mode("logs", 0755);
    // The text comes back only if the append returned normally, so it shows that the failed write
    // threw nothing.
    const std::string outcome = run_unprivileged([] {
        append_log_line("header.txt", "lost");
        return std::string("went on");
    });
    EXPECT_EQ(outcome, "went on");
    EXPECT_EQ(read_log("header.txt"), std::nullopt);
}

// How the program may have set its locale before a line is written.
enum class LocaleSetting { untouched, c_runtime, global_stream_locale };

class NumberNotation : public LogFolderTest,
                       public ::testing::WithParamInterface<LocaleSetting> {
protected:
    // Both locales are process-wide and would leak into later tests. This runs even when an ASSERT
    // ended the test body early.
    void TearDown() override
    {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
        LogFolderTest::TearDown();
    }
};

TEST_P(NumberNotation, IsTheDefaultStreamNotationWithAPoint)
{
    if (GetParam() != LocaleSetting::untouched) {
        std::string why;
        const std::string name = comma_locale(why);
        ASSERT_FALSE(name.empty()) << why;
        if (GetParam() == LocaleSetting::c_runtime) {
            ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr);
            char text[16];
            std::snprintf(text, sizeof text, "%g", 0.5);
            // Proves that the comma is in force; otherwise the test could pass without having
            // tried it.
            ASSERT_STREQ(text, "0,5") << "the locale should have a decimal comma";
        } else {
            // Making a named locale global also sets the C library's locale, so this case covers
            // both. A stream takes the global locale when it is built, hence the probe stream
            // comes afterwards.
            std::locale::global(std::locale(name));
            std::ostringstream plain;
            plain << 0.5 << ' ' << 1234567;
            ASSERT_EQ(plain.str(), "0,5 1.234.567") << "the locale should group and use a comma";
        }
    }

    // Six significant digits with trailing zeros dropped: 9216 / 52 = 177.2307... becomes 177.231
    // and 123.0004 becomes 123. The exponent form starts at 1000000, while 999999.4 still rounds
    // to 999999.
    const struct {
        double value;
        const char* text;
    } statistics[] = {
        {0, "0"},
        {9216.0 / 52, "177.231"},
        {832, "832"},
        {0.5, "0.5"},
        {999999.4, "999999"},
        {1000000, "1e+06"},
        {3394560, "3.39456e+06"},
        {123.0004, "123"},
    };
    std::string expected;
    for (const auto& statistic : statistics) {
        append_log_line("chi.txt", "Nandom:\t", "/p", "\t", statistic.value);
        expected += std::string("Nandom:\t/p\t") + statistic.text + "\n";
    }
    // The largest 64-bit value, 2^64 - 1: read as signed it would print as -1.
    append_log_line("modulo.txt", "true:\t", "/p", "\t", std::uint64_t{18446744073709551615u});
    append_log_line("report.txt", 1234567, "\t", "/p");

    EXPECT_EQ(read_log("chi.txt"), expected);
    EXPECT_EQ(read_log("modulo.txt"), "true:\t/p\t18446744073709551615\n");
    EXPECT_EQ(read_log("report.txt"), "1234567\t/p\n");
}

std::string locale_setting_name(LocaleSetting setting)
{
    switch (setting) {
    case LocaleSetting::untouched: return "Untouched";
    case LocaleSetting::c_runtime: return "CommaInCRuntime";
    case LocaleSetting::global_stream_locale: return "CommaInGlobalStreamLocale";
    }
    return "";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace.
void PrintTo(LocaleSetting setting, std::ostream* out)
{
    *out << locale_setting_name(setting);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberNotation,
                         ::testing::Values(LocaleSetting::untouched, LocaleSetting::c_runtime,
                                           LocaleSetting::global_stream_locale),
                         [](const ::testing::TestParamInfo<LocaleSetting>& info) {
                             return locale_setting_name(info.param);
                         });

class ResetDebugLogs : public LogFolderTest {};

TEST_F(ResetDebugLogs, DebugEmptiesOrCreatesAllSix)
{
    // Two files exist beforehand and four do not, so one reset has to both empty and create.
    append_log_line("chi.txt", "from an earlier run");
    append_log_line("report.txt", "1\t/old");
    reset_debug_logs("debug");
    for (const char* name : six_logs)
        EXPECT_EQ(read_log(name), "") << name;
}

TEST_F(ResetDebugLogs, AnyOtherModeTouchesNothing)
{
    append_log_line("chi.txt", "kept");
    // Near misses in case and trailing space show that the mode must match exactly. The line in
    // chi.txt is written once and has to outlive all five calls.
    for (const char* mode : {"release", "Debug", "debug ", "", "test"}) {
        reset_debug_logs(mode);
        EXPECT_EQ(read_log("chi.txt"), "kept\n") << mode;
        for (const char* name : six_logs) {
            if (std::string(name) != "chi.txt") {
                EXPECT_EQ(read_log(name), std::nullopt) << mode << ' ' << name;
            }
        }
    }
}

TEST_F(ResetDebugLogs, AFileThatCannotBeEmptiedLeavesTheOthersToBeEmptied)
{
    make_folder("logs/header.txt");
    append_log_line("exceptions.txt", "old");
    reset_debug_logs("debug");
    EXPECT_TRUE(boost::filesystem::is_directory(log_folder() + "/header.txt"));
    for (const char* name : six_logs) {
        if (std::string(name) != "header.txt") {
            EXPECT_EQ(read_log(name), "") << name;
        }
    }
}

}  // namespace
