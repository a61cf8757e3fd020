// SPDX-License-Identifier: MIT
// vadrek-scan's command line: what each accepted form asks for, and what is refused.
#include "options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Each test hands an argument list to parse_command_line and checks the returned CommandLine: its
// action, its options, or its error text. The helper puts a program name in front, since the first
// element of argv is not an argument, so the tests list only what a user would type. Accepted
// forms are spelled out test by test, while refused ones sit in a table that one parameterised
// test runs through. Limits are tested from both sides: the last accepted value in a test, the
// next one in the table.
CommandLine parse(std::initializer_list<const char*> arguments)
{
    // Unlike the argv of main, this array has no null pointer after its last element, so the count
    // passed along is its only bound.
    std::vector<const char*> argv = {"vadrek-scan"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, DefaultsScanTheFoldersInOrderAsLinesWithTheReleaseFloor)
{
    // "/b" is given twice and out of sorted order, so the result shows that folders are neither
    // sorted nor merged.
    const CommandLine command = parse({"/b", "/a", "/b"});
    ASSERT_EQ(command.action, CommandAction::scan) << command.error;
    const ScanOptions& options = command.options;
    EXPECT_EQ(options.folders, (std::vector<std::string>{"/b", "/a", "/b"}));
    EXPECT_EQ(options.format, OutputFormat::lines);
    EXPECT_FALSE(options.null_terminated);
    EXPECT_FALSE(options.one_file_system);
    EXPECT_FALSE(options.quiet);
    // The default floor is 5 x 1024 x 1024 bytes, the same value that "5M" gives further down.
    EXPECT_EQ(options.min_size, 5242880u);
    EXPECT_EQ(options.progress, ProgressChoice::when_terminal);
    EXPECT_TRUE(options.html_file.empty());
    EXPECT_TRUE(options.debug_logs_folder.empty());
    EXPECT_TRUE(options.exclude.empty());
    // The expected number comes from default_jobs() instead of a literal; only its lower bound of
    // 8 is fixed here.
    EXPECT_EQ(options.jobs, default_jobs());
    EXPECT_GE(options.jobs, 8u);
}

TEST(CommandLine, EveryOptionInItsLongAndShortForms)
{
    // One call mixes the spellings: three short switches bundled as "-0xq", values both after "="
    // and as the next argument, and a folder between options. After "--" an argument is a folder
    // even when it starts with a dash.
    const CommandLine command =
        parse({"-0xq", "--html", "r.html", "--exclude=*.iso", "/srv", "--exclude", ".snapshot",
               "--min-size=19456", "--debug-logs=logs", "--format=lines", "--", "-odd name\n"});
    ASSERT_EQ(command.action, CommandAction::scan) << command.error;
    const ScanOptions& options = command.options;
    EXPECT_TRUE(options.null_terminated);
    EXPECT_TRUE(options.one_file_system);
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.html_file, "r.html");
    EXPECT_EQ(options.exclude, (std::vector<std::string>{"*.iso", ".snapshot"}));
    EXPECT_EQ(options.min_size, 19456u);
    EXPECT_EQ(options.debug_logs_folder, "logs");
    // The folder before the later options and the one after "--" land in the same list, the line
    // feed in the name untouched.
    EXPECT_EQ(options.folders, (std::vector<std::string>{"/srv", "-odd name\n"}));

    // These are the long names of the three switches bundled above, so both spellings must set the
    // same fields.
    const CommandLine long_forms = parse({"--null", "--one-file-system", "--quiet", "/srv"});
    ASSERT_EQ(long_forms.action, CommandAction::scan) << long_forms.error;
    EXPECT_TRUE(long_forms.options.null_terminated);
    EXPECT_TRUE(long_forms.options.one_file_system);
    EXPECT_TRUE(long_forms.options.quiet);
}

TEST(CommandLine, ImagesInOrderWithOrWithoutFolders)
{
    // The switches stand between and after the images, yet each sets one flag for the whole
    // command, not for the image before it. No folder is given: an image alone is enough for a
    // scan.
    const CommandLine images_only =
        parse({"--image=disk.E01", "--deleted", "--image", "usb.img", "--unallocated", "--verify-image"});
    ASSERT_EQ(images_only.action, CommandAction::scan) << images_only.error;
    EXPECT_EQ(images_only.options.images, (std::vector<std::string>{"disk.E01", "usb.img"}));
    EXPECT_TRUE(images_only.options.folders.empty());
    EXPECT_TRUE(images_only.options.deleted);
    EXPECT_TRUE(images_only.options.unallocated);
    EXPECT_TRUE(images_only.options.verify_image);

    const CommandLine both = parse({"/srv", "--image=disk.img"});
    ASSERT_EQ(both.action, CommandAction::scan) << both.error;
    EXPECT_EQ(both.options.folders, (std::vector<std::string>{"/srv"}));
    EXPECT_EQ(both.options.images, (std::vector<std::string>{"disk.img"}));
    EXPECT_FALSE(both.options.deleted);
    EXPECT_FALSE(both.options.unallocated);
    EXPECT_FALSE(both.options.verify_image);
}

TEST(CommandLine, FormatsAndTheLastProgressChoiceCount)
{
    EXPECT_EQ(parse({"--format=jsonl", "/"}).options.format, OutputFormat::jsonl);
    EXPECT_EQ(parse({"--format", "csv", "/"}).options.format, OutputFormat::csv);
    EXPECT_EQ(parse({"--format=dfxml", "/"}).options.format, OutputFormat::dfxml);
    EXPECT_EQ(parse({"--format=body", "/"}).options.format, OutputFormat::body);
    // The NUL terminator is refused together with the body format; the refused table has the same
    // case for JSONL.
    EXPECT_EQ(parse({"-0", "--format=body", "/"}).action, CommandAction::refuse);
    // The later of two contrary switches wins, also when a folder stands between them as in the
    // next line.
    EXPECT_EQ(parse({"--progress", "--no-progress", "/"}).options.progress, ProgressChoice::never);
    EXPECT_EQ(parse({"--no-progress", "/", "--progress"}).options.progress, ProgressChoice::always);
    EXPECT_EQ(parse({"--min-size=0", "/"}).options.min_size, 0u);
    // This is 2^64 - 1, the largest size that fits; one more is refused in the table below.
    EXPECT_EQ(parse({"--min-size=18446744073709551615", "/"}).options.min_size, 18446744073709551615u);
    // The accepted range is 1 to 256, both ends included. The short option takes its number as a
    // separate argument or attached, as in "-j256".
    EXPECT_EQ(parse({"--jobs=1", "/"}).options.jobs, 1u);
    EXPECT_EQ(parse({"-j", "3", "/"}).options.jobs, 3u);
    EXPECT_EQ(parse({"-j256", "/"}).options.jobs, 256u);
}

TEST(CommandLine, SizesTakeBinarySuffixesAndListsTheirSeparators)
{
    // Suffixes multiply by powers of 1024: 512K is 512 x 1024 = 524288. The last row, (2^24 - 1) x
    // 2^30, needs far more than 32 bits.
    const struct {
        const char* text;
        std::uint64_t bytes;
    } sizes[] = {{"5M", 5242880}, {"512K", 524288}, {"2G", 2147483648}, {"0K", 0}, {"16777215G", 18014397435740160u}};
    for (const auto& size : sizes)
        EXPECT_EQ(parse({"--min-size", size.text, "/"}).options.min_size, size.bytes) << size.text;
    // A repeated hash is dropped and the first mention keeps its place, unlike a repeated folder,
    // which stays.
    EXPECT_EQ(parse({"--hash=md5,sha256,md5", "/"}).options.hashes, (std::vector<std::string>{"md5", "sha256"}));
    // NUL-separated when the list holds a NUL, so that a name may hold a line feed.
    EXPECT_EQ(split_file_list(std::string("/a\nb\0/c\0\0", 9)), (std::vector<std::string>{"/a\nb", "/c"}));
    // Without a NUL the list is split at line feeds: the CR before one goes, the empty line gives
    // no entry, and the blank inside a name stays.
    EXPECT_EQ(split_file_list("/a\r\n\n/b c"), (std::vector<std::string>{"/a", "/b c"}));
    EXPECT_EQ(parse({"--files-from=list"}).action, CommandAction::scan);
}

TEST(CommandLine, HeaderedHitsAlwaysCarryTheirKind)
{
    // The dependency runs one way: asking for headered hits also turns on identify, while identify
    // alone leaves headered off.
    const ScanOptions plain = parse({"/srv"}).options;
    EXPECT_FALSE(plain.identify);
    EXPECT_FALSE(plain.headered);
    const ScanOptions identify = parse({"--identify", "/srv"}).options;
    EXPECT_TRUE(identify.identify);
    EXPECT_FALSE(identify.headered);
    const ScanOptions headered = parse({"/srv", "--headered"}).options;
    EXPECT_TRUE(headered.identify);
    EXPECT_TRUE(headered.headered);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(parse({"--help"}).action, CommandAction::show_help);
    // Help is shown although the format after it would be refused on its own.
    EXPECT_EQ(parse({"/srv", "-h", "--format=nonsense"}).action, CommandAction::show_help);
    EXPECT_EQ(parse({"--version"}).action, CommandAction::show_version);
    EXPECT_NE(help_text().find("Usage: vadrek-scan [OPTION]... FOLDER..."), std::string::npos);
    // A result of 0 from rfind with start 0 means the text begins with this prefix; the version
    // after it is left open.
    EXPECT_EQ(version_text({{"libmagic", "5.44"}}).rfind("vadrek-scan ", 0), 0u);
}

// One refused command line. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores; reason_holds is a piece of text that the error must
// contain.
struct RefusedCase {
    const char* name;
    std::vector<const char*> arguments;
    const char* reason_holds;
};

// Several rows sit just past a limit: 17179869184G is 2^34 x 2^30 = 2^64, one more than 64 bits
// hold, and 0 and 257 jobs lie on either side of the range. Short reasons such as 'K' include
// their quotes, so that a stray letter in the message cannot match.
const RefusedCase refused_cases[] = {
    {"no_folder", {}, "no FOLDER"},
    {"only_options", {"-x", "--format=csv"}, "no FOLDER"},
    {"unknown_option", {"--frobnicate", "/"}, "--frobnicate"},
    {"unknown_short_option", {"-z", "/"}, "-z"},
    {"abbreviation", {"--form=csv", "/"}, "--form"},
    {"unknown_format", {"--format=xml", "/"}, "xml"},
    {"format_without_value", {"/", "--format"}, "format"},
    {"null_with_jsonl", {"-0", "--format=jsonl", "/"}, "-0"},
    {"empty_html", {"--html=", "/"}, "--html"},
    {"empty_debug_logs", {"--debug-logs=", "/"}, "--debug-logs"},
    {"negative_size", {"--min-size=-1", "/"}, "-1"},
    {"size_with_unknown_suffix", {"--min-size=5T", "/"}, "5T"},
    {"size_with_lower_case_suffix", {"--min-size=5m", "/"}, "5m"},
    {"suffix_alone", {"--min-size=K", "/"}, "'K'"},
    {"suffixed_size_beyond_64_bits", {"--min-size=17179869184G", "/"}, "17179869184G"},
    {"unknown_hash", {"--hash=sha512", "/"}, "sha512"},
    {"empty_hash_in_list", {"--hash=sha256,", "/"}, "''"},
    {"empty_extract", {"--extract=", "/"}, "--extract"},
    {"size_with_blank", {"--min-size= 5", "/"}, "min-size"},
    {"empty_size", {"--min-size=", "/"}, "min-size"},
    {"size_beyond_64_bits", {"--min-size=18446744073709551616", "/"}, "18446744073709551616"},
    {"no_jobs", {"--jobs=0", "/"}, "'0'"},
    {"too_many_jobs", {"--jobs=257", "/"}, "257"},
    {"jobs_not_a_number", {"-j", "many", "/"}, "many"},
    {"switch_with_value", {"--quiet=yes", "/"}, "quiet"},
    {"folder_as_option", {"--folder=/srv"}, "--folder"},
    {"empty_image", {"--image="}, "--image"},
    {"deleted_without_image", {"--deleted", "/srv"}, "--deleted"},
    {"unallocated_without_image", {"--unallocated", "/srv"}, "--unallocated"},
    {"verify_without_image", {"--verify-image", "/srv"}, "--verify-image"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase. Without it a failure would print the bytes of the struct.
void PrintTo(const RefusedCase& refused, std::ostream* out) { *out << refused.name; }

class RefusedCommandLine : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommandLine, GivesOneLineNamingTheFault)
{
    // The argv is built here again because parse() takes an initializer_list, which cannot be made
    // from the vector in the table.
    std::vector<const char*> argv = {"vadrek-scan"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const CommandLine command = parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.action, CommandAction::refuse);
    EXPECT_NE(command.error.find(GetParam().reason_holds), std::string::npos) << command.error;
    // The error must be a single line without its own line feed.
    EXPECT_EQ(command.error.find('\n'), std::string::npos) << command.error;
}

// The lambda takes each test's name from the table, so a failing case is reported by name instead
// of by index.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedCommandLine, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
